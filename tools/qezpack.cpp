// qezpack: writes a QEZ archive of files and folders, and joins it to the
// module to make a self-extracting installer.
#include "qezlib/compress.h"
#include "qezlib/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace qez;

// Builds an archive in memory from command-line arguments and writes it out in one go. main fills
// an Options, writes the main header, has addPath append the entries of each PATH in turn, then
// adds the end marker; only then are the bytes taken and, with --sfx, joined to the module. Errors
// travel as exceptions to main, which prints them and exits with 1. Because writeFile comes last,
// a file that cannot be read or packed leaves OUTPUT as it was.
static void usage()
{
    std::fputs(
        "Usage: qezpack [options] OUTPUT [PATH...]\n"
        "Writes the files and folders PATH (relative to -C) into a QEZ archive.\n"
        "  --sfx MODULE          put MODULE in front: OUTPUT becomes an installer\n"
        "  -C DIR                take the PATHs relative to DIR (default: .)\n"
        "  --name NAME           archive name in the main header\n"
        "  --comment TEXT        archive comment (\"\\n\" makes a line break)\n"
        "  --comment-file FILE   archive comment from a file\n"
        "  --method N            0 stores; any other value compresses every file and is\n"
        "                        stored as the method (default: method 1, and files\n"
        "                        that would not shrink are stored)\n"
        "  --level N             compression effort, 1 (fastest) to 9 (smallest, default)\n"
        "  --password TEXT       garble every entry with TEXT\n"
        "  --modifier N          password modifier of the entries (default 0)\n"
        "  --text                store 7-bit text files as text entries\n"
        "  --dirs                store directory entries too\n"
        "  --secured             mark the archive as secured\n",
        stderr);
}

struct Options {
    std::string output, module, base = ".", name, comment, password;
    int method = 1;
    int level = 9;
    // Tells an explicit "--method 1" from the default 1: only the default lets addPath fall back
    // to storing a file.
    bool methodGiven = false;
    int modifier = 0;
    bool text = false, dirs = false, secured = false;
    std::vector<std::string> paths;
};

// Only a backslash directly before n changes, so the four characters a\nb become three; other
// backslashes, a final one included, are kept.
static std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            i++;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Tab, LF, CR and form feed (0x0C) are the control characters below 0x20 let through. Empty data
// counts as text.
static bool looksLikeText(const Bytes& data)
{
    for (uint8_t c : data)
        if (c >= 0x80 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != 0x0C))
            return false;
    return true;
}

static std::string dosName(const fs::path& relative)
{
    std::string s = relative.generic_string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Answers 0 when stat fails, so an unreadable time does not stop the run.
static long long mtimeOf(const fs::path& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long long)st.st_mtime : 0;
}

// rel is both the place under base and the source of the stored name. Folders recurse, and a
// folder's own entry comes before those of its contents.
static void addPath(ArchiveWriter& w, const Options& o, const fs::path& base, const fs::path& rel)
{
    fs::path full = base / rel;
    if (fs::is_directory(full)) {
        // The starting folder "." gets no entry, having no name of its own inside the archive.
        if (o.dirs && !rel.empty() && rel != ".") {
            Entry e;
            e.header.name = dosName(rel);
            e.header.fileType = FT_DIRECTORY;
            e.header.fileMode = 0x10;
            e.header.timestamp = dosDateTimeOf(mtimeOf(full));
            w.entry(e);
        }
        std::vector<fs::path> children;
        for (const auto& d : fs::directory_iterator(full))
            children.push_back(d.path().filename());
        // directory_iterator gives no fixed order; sorting makes the entry order depend on the
        // names alone.
        std::sort(children.begin(), children.end());
        for (const auto& c : children)
            addPath(w, o, base, rel == "." ? c : rel / c);
        return;
    }
    Entry e;
    e.data = readFile(full.string());
    e.header.name = dosName(rel);
    e.header.method = (uint8_t)o.method;
    e.header.timestamp = dosDateTimeOf(mtimeOf(full));
    // A file its owner may not write gets bit 0x01 as well: permissions 0444 give 0x21, 0644 give
    // 0x20.
    e.header.fileMode = (fs::status(full).permissions() & fs::perms::owner_write) == fs::perms::none
                            ? 0x21 : 0x20;
    if (o.text && looksLikeText(e.data))
        e.header.fileType = FT_TEXT;
    e.password = o.password;
    e.compression.level = o.level;
    // Must be set before the trial compression, which reads it back from the header when garbling.
    e.header.passwordModifier = (uint8_t)o.modifier;
    // A 100-byte file that packs to 99 keeps method 1 and hands its packed bytes over in raw,
    // garbled first if there is a password. One that packs to 100 gets method 0 and leaves raw
    // empty, as does every file under an explicit --method.
    if (!o.methodGiven) {
        // Compressed unless that would not make the file smaller.
        Bytes packed = compress(e.data.data(), e.data.size(), e.compression);
        if (packed.size() < e.data.size())
            e.raw = e.password.empty() ? packed : garble(packed, e.password, e.header.passwordModifier);
        else
            e.header.method = 0;
    }
    w.entry(e);
}

int main(int argc, char** argv)
{
    Options o;
    try {
        for (int i = 1; i < argc; i++) {
            std::string a = argv[i];
            // Moves i past the value, so it is never parsed as an option itself: "--name --text"
            // sets the name to "--text".
            auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw std::runtime_error("missing value for " + a);
                return argv[++i];
            };
            if (a == "--sfx") o.module = value();
            else if (a == "-C") o.base = value();
            else if (a == "--name") o.name = value();
            else if (a == "--comment") o.comment = unescape(value());
            else if (a == "--comment-file") { Bytes c = readFile(value()); o.comment.assign(c.begin(), c.end()); }
            else if (a == "--level") o.level = std::stoi(value());
            else if (a == "--method") { o.method = std::stoi(value()); o.methodGiven = true; }
            else if (a == "--password") o.password = value();
            else if (a == "--modifier") o.modifier = std::stoi(value());
            else if (a == "--text") o.text = true;
            else if (a == "--dirs") o.dirs = true;
            else if (a == "--secured") o.secured = true;
            else if (a == "-h" || a == "--help") { usage(); return 0; }
            else if (!a.empty() && a[0] == '-' && a.size() > 1) throw std::runtime_error("unknown option " + a);
            else if (o.output.empty()) o.output = a;
            else o.paths.push_back(a);
        }
        if (o.output.empty()) {
            usage();
            return 2;
        }
        // Checked before addPath narrows both to uint8_t, where 256 would silently turn into 0.
        if (o.method < 0 || o.method > 255 || o.modifier < 0 || o.modifier > 255)
            throw std::runtime_error("--method and --modifier take 0 to 255");
        if (o.level < 1 || o.level > 9)
            throw std::runtime_error("--level takes 1 to 9");
        if (o.paths.empty())
            o.paths.push_back(".");

        ArchiveWriter w;
        Header main;
        // Without --name, "out/setup.exe" gives the archive name "setup.exe".
        main.name = o.name.empty() ? fs::path(o.output).filename().string() : o.name;
        main.comment = o.comment;
        main.timestamp = dosDateTimeOf((long long)time(nullptr));
        main.fileType = 2;
        if (o.secured)
            main.flags |= HDR_SECURED;
        w.mainHeader(main);
        for (const auto& p : o.paths)
            addPath(w, o, o.base, p);
        w.endMarker();

        Bytes out = w.bytes();
        if (!o.module.empty())
            out = joinModule(readFile(o.module), out);
        writeFile(o.output, out, !o.module.empty());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qezpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
