// The DOSBox runner and its host counterpart.
#include "dosbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace dosbox {

const std::string DOS_MODULE = QEZSFX_EXE_PATH;
const std::string DOS_DISPLAY = DISP_EXE_PATH;

// The host's display program: the same log as DISP.EXE writes.
const char HOST_DISPLAY[] =
    "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >>DISP.LOG\n"
    "printf '\\r\\n' >>DISP.LOG\n";
// Both names must stay upper case, because resultFiles erases them from a map whose keys
// filesUnder has upper-cased.
const char DISPLAY_NAME[] = "QEZ$DISP.EXE";
const char FALLBACK_NAME[] = "QEZSFX.EXE";

namespace {

std::string slurp(const fs::path& p)
{
    // Binary mode keeps CR LF visible to the callers. A file that cannot be opened reads as an
    // empty string, which runUnderDosbox relies on when a case has no R file and so counts as exit
    // code 0.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const fs::path& p, const std::string& text)
{
    // The case tables may name files in subfolders, so missing parent folders are made first.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

std::string stripCr(const std::string& s)
{
    std::string out;
    // Only a CR directly before an LF is dropped. A lone CR stays, and "\r\r\n" becomes "\r\n", so
    // a doubled CR still shows up in a comparison.
    for (size_t i = 0; i < s.size(); i++)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // An empty search text would match at every position. runUnderDosbox passes an empty module
    // path for cases with a DOS version and counts on the text staying unchanged.
    if (from.empty())
        return;
    // The search goes on after the inserted text, so a replacement that contains the search text
    // is not replaced again.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 0x20);
    return s;
}

// A text file written on DOS: every LF must come after a CR; answers the
// text with LF alone, or the text marked when a bare LF is found.
std::string dosText(const std::string& s)
{
    // The marked text keeps its CRs and gains a prefix, so "a\nb" gives "(LF without CR) a\nb" and
    // cannot equal the host's "a\nb".
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            return "(LF without CR) " + s;
    return stripCr(s);
}

// Files under dir, by upper-cased relative path with "\" between folders;
// folders appear with a trailing "\" and no content. Text files written on
// DOS have their CR LF made LF.
std::map<std::string, std::string> filesUnder(const fs::path& dir, bool text, bool onDos)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(dir))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = upper(fs::relative(e.path(), dir).string());
        for (char& c : rel)
            if (c == '/')
                c = '\\';
        // A folder gets its own entry, so an empty one still counts in the comparison: "docs" is
        // listed as "DOCS\".
        if (e.is_directory())
            files[rel + "\\"] = "";
        else
            files[rel] = text && onDos ? dosText(slurp(e.path())) : slurp(e.path());
    }
    return files;
}

// An argument on a DOS command line: quoted when it holds blanks.
std::string dosWord(const std::string& a)
{
    // An empty argument is quoted too; bare, it would vanish from the command line.
    return a.find_first_of(" \t") == std::string::npos && !a.empty() ? a : "\"" + a + "\"";
}

std::string caseName(const char* kind, size_t i, const char* ext)
{
    // Indexes count from 0 and names from 1: kind "Q", index 0 and ".EXE" give "Q1.EXE".
    return std::string(kind) + std::to_string(i + 1) + ext;
}

} // namespace

std::string runSession(const std::string& folder, const std::string& batch)
{
    fs::path drive = fs::path(folder) / "c";
    // DONE.TXT proves that the batch reached its end. The batch must end with CR LF, or the ECHO
    // would be joined to its last command.
    spill(drive / "RUN.BAT", batch + "ECHO done >DONE.TXT\r\n");
    std::string conf =
        "[sdl]\nfullscreen=false\noutput=surface\n"
        "[dosbox]\nmemsize=16\n"
        "[cpu]\ncore=auto\ncycles=max\n"
        "[mixer]\nnosound=true\n"
        "[speaker]\npcspeaker=false\n"
        "[autoexec]\nmount c \"" + drive.string() + "\"\nc:\ncall RUN.BAT\nexit\n";
    spill(fs::path(folder) / "dosbox.conf", conf);

    // The cd lets the relative names dosbox.conf and dosbox.log land in the session's folder. The
    // timeout turns a hung session into a non-zero status after 150 seconds.
    std::string command = "cd '" + folder + "' && HOME='" + folder +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 150 "
                          "dosbox -conf dosbox.conf -noconsole >dosbox.log 2>&1";
    int rc = std::system(command.c_str());
    std::string log = slurp(fs::path(folder) / "dosbox.log");
    if (rc != 0 || !fs::exists(drive / "DONE.TXT"))
        throw std::runtime_error("DOSBox did not finish the batch (exit " + std::to_string(rc) +
                                 "):\n" + log);
    return log;
}

std::string moduleNameOf(const Case& c, size_t index)
{
    return c.moduleName.empty() ? caseName("Q", index, ".EXE") : c.moduleName;
}

namespace {

// What a case's folder holds after the run, without the programs placed
// there; the module's path in the display log made shownPath.
std::map<std::string, std::string> resultFiles(const Case& c, const fs::path& dir,
                                               const std::string& modulePath,
                                               const std::string& shownPath, bool onDos)
{
    std::map<std::string, std::string> files = filesUnder(dir, c.textFiles, onDos);
    files.erase(DISPLAY_NAME);
    // Only cases with a DOS version have a copy of the module placed in their folder; in other
    // cases a file of this name is kept as a result.
    if (!c.dosVersion.empty())
        files.erase(FALLBACK_NAME);
    auto log = files.find("DISP.LOG");
    if (log != files.end())
        replaceAll(log->second, modulePath, shownPath);
    return files;
}

} // namespace

bool dosboxAvailable()
{
    return std::system("command -v dosbox >/dev/null 2>&1") == 0;
}

BatchResult runUnderDosbox(const std::vector<Case>& cases, const std::string& firstCommands)
{
    qeztest::Scratch work;
    fs::path drive = fs::path(work.path()) / "c";
    fs::create_directories(drive);
    Bytes module = qez::readFile(DOS_MODULE);

    // Later commands are appended straight after firstCommands, so a non-empty one must end with
    // CR LF.
    std::string batch = "@ECHO OFF\r\n" + firstCommands;
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        std::string exe = moduleNameOf(c, i);
        std::string dir = caseName("C", i, "");
        // The folder is made even when the case places no files in it, since the batch changes
        // into it.
        fs::create_directories(drive / dir);
        Bytes installer = qez::joinModule(module, c.archive());
        qez::writeFile((drive / exe).string(), installer);
        spill(drive / caseName("I", i, ".TXT"), c.input);
        for (const auto& [name, content] : c.before)
            spill(drive / dir / name, content);
        if (c.display)
            fs::copy_file(DOS_DISPLAY, drive / dir / DISPLAY_NAME);
        std::string line = "..\\" + exe;
        if (!c.dosVersion.empty()) {
            qez::writeFile((drive / dir / FALLBACK_NAME).string(), installer);
            line = FALLBACK_NAME;
            batch += "VER SET " + c.dosVersion + "\r\n";
        }
        // An empty dosArgs means "same as args", so it cannot ask for a DOS run without arguments
        // when args has some.
        for (const auto& a : c.dosArgs.empty() ? c.args : c.dosArgs)
            line += " " + dosWord(a);
        // The first case, without arguments, gives "CD C1", "..\Q1.EXE <..\I1.TXT >..\O1.TXT", "IF
        // ERRORLEVEL 1 ECHO 1 >..\R1.TXT" and "CD ..". The I, O and R files lie outside C1, so
        // they do not appear among its results. IF ERRORLEVEL 1 holds for 1 and above, so every
        // such code is reported as 1.
        batch += "CD " + dir + "\r\n" + line + " <..\\" + caseName("I", i, ".TXT") + " >..\\" +
                 caseName("O", i, ".TXT") + "\r\n" + "IF ERRORLEVEL 1 ECHO 1 >..\\" +
                 caseName("R", i, ".TXT") + "\r\n" + "CD ..\r\n";
        // VER SET lasts beyond the case, so the version is set back for the next one: by repeating
        // firstCommands, or to 5 0 when there are none.
        if (!c.dosVersion.empty())
            batch += firstCommands.empty() ? "VER SET 5 0\r\n" : firstCommands;
    }
    BatchResult result;
    result.log = runSession(work.path(), batch);
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        // The path is made "{PATH}"; as QEZSFX.EXE, the fallback stays as it is.
        std::string modulePath = c.dosVersion.empty() ? "C:\\" + moduleNameOf(c, i) : "";
        Outcome o;
        o.out = stripCr(slurp(drive / caseName("O", i, ".TXT")));
        replaceAll(o.out, modulePath, "{PATH}");
        // DOSBox's shell creates the file of a redirection even when the IF
        // is false; only a written file says exit code 1.
        o.code = slurp(drive / caseName("R", i, ".TXT")).find('1') != std::string::npos ? 1 : 0;
        o.files = resultFiles(c, drive / caseName("C", i, ""), modulePath, "{PATH}", true);
        result.outcomes.push_back(o);
    }
    return result;
}

Outcome runOnHost(const Case& c, size_t index)
{
    qeztest::Scratch work;
    std::string installer = work / moduleNameOf(c, index);
    qeztest::makeInstaller(installer, c.archive(), qeztest::MODULE_DOS5);
    // The installer stays one level above this folder, so it is not listed among the extracted
    // files.
    fs::path dir = fs::path(work.path()) / "C";
    fs::create_directories(dir);
    for (const auto& [name, content] : c.before)
        spill(dir / name, content);
    if (c.display) {
        spill(dir / DISPLAY_NAME, HOST_DISPLAY);
        fs::permissions(dir / DISPLAY_NAME, fs::perms::owner_all);
    }
    qeztest::RunOptions o;
    o.args = c.args;
    o.input = c.input;
    o.cwd = dir.string();
    o.env = { "PATH=/usr/bin:/bin" };
    qeztest::RunResult r = qeztest::run(installer, o);
    Outcome out;
    out.out = r.out;
    out.code = r.code;
    std::string shownPath = "{PATH}";
    if (!c.dosVersion.empty()) {
        // The DOS run knows itself only as QEZSFX.EXE in the current folder.
        shownPath = FALLBACK_NAME;
        // The help hint shows the module's bare name, which the path replacement below would not
        // match: "Q1.EXE -? for help" becomes "QEZSFX.EXE -? for help".
        replaceAll(out.out, moduleNameOf(c, index) + " -? for help",
                   std::string(FALLBACK_NAME) + " -? for help");
    }
    replaceAll(out.out, installer, shownPath);
    // With onDos false the text files are compared as the host wrote them, without the check for
    // CR LF.
    out.files = resultFiles(c, dir, installer, shownPath, false);
    return out;
}

std::string readText(const std::string& path) { return slurp(path); }
std::string withoutCr(const std::string& text) { return stripCr(text); }

} // namespace dosbox
