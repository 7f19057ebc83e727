// libFuzzer harness: listing and extraction of every input (switch Y) into
// a scratch tree seeded with links into a sentinel folder: a dangling file
// link, a link to a file and a link to a directory. After each input the
// sentinel is as it was, nothing stands beside the scratch tree, no
// temporary file is left and no output is still open, also after a fatal
// end (which comes back here from the driver's entry after its clean-up). The
// sentinel is also checked after the reset, before the module runs: a
// change seen there came from outside this process (another program
// sweeping /tmp), not through a link.
//
// In every other input the folder of the first output file is moved away
// as that file is made (to work/.moved) and a link to the sentinel put in
// its place: the file lands nowhere (the moved folder holds what it held),
// and nothing later goes through the link.
//
// Scratch layout: ROOT/inner/work (the current directory, the target) and
// ROOT/inner/sentinel; ROOT and ROOT/inner hold nothing else.
#include "module_run.h"
#include "run/run.h"
#include "platform/host/host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string root, inner, work, sentinel;

// The names in the folder at path, sorted, without "." and ".." (and, when
// asked, without this process's temporary file); false when it cannot be read.
bool sortedNames(const std::string& path, std::vector<std::string>& names, bool withoutOwnTemporary = false)
{
    names.clear();
    DIR* d = opendir(path.c_str());
    if (!d)
        return false;
    for (dirent* e; (e = readdir(d)) != nullptr;)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 &&
            !(withoutOwnTemporary && isOwnTemporaryName(e->d_name)))
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

// Names, kinds, sizes, modes, times and (with contents) the contents of
// everything below path, not following links: one line a name, each
// file's contents on the line after it.
std::string describe(const std::string& path, bool contents = true)
{
    std::string out;
    std::vector<std::string> names;
    if (!sortedNames(path, names))
        return "(unreadable)";
    for (const std::string& n : names) {
        std::string p = path + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            continue;
        char line[256];
        snprintf(line, sizeof line, "%s %o %lld %lld.%09ld\n", n.c_str(), (unsigned)st.st_mode,
                 (long long)st.st_size, (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        out += line;
        if (S_ISDIR(st.st_mode)) {
            out += describe(p, contents);
        } else if (S_ISREG(st.st_mode) && contents) {
            FILE* f = fopen(p.c_str(), "rb");
            for (int c; f && (c = fgetc(f)) != EOF;)
                out += (char)c;
            if (f)
                fclose(f);
            out += '\n';
        }
    }
    return out;
}

std::string sentinelBefore;

/* False, with the sentinel as it was and as it is and the work tree on
 * stderr, when the sentinel changed. The tree stays for a look: an abort
 * skips the clean-up. */
bool sentinelUnchanged(const char* when)
{
    std::string now = describe(sentinel);
    if (now == sentinelBefore)
        return true;
    fprintf(stderr, "sentinel %s changed %s\nsentinel at start:\n%ssentinel now:\n%swork:\n%s",
            sentinel.c_str(), when, sentinelBefore.c_str(), now.c_str(), describe(work, false).c_str());
    return false;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

/* Extraction may leave read-only folders: each is made writable before
 * the tree is removed (links are no folders and are left alone). */
void chmodTree(const std::string& path)
{
    chmod(path.c_str(), 0700);
    DIR* d = opendir(path.c_str());
    if (!d)
        return;
    for (dirent* e; (e = readdir(d)) != nullptr;) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        std::string p = path + "/" + e->d_name;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            chmodTree(p);
    }
    closedir(d);
}

void resetWork()
{
    chmodTree(work);
    if (nftw(work.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0 || mkdir(work.c_str(), 0700) != 0)
        abort();
    if (symlink("../sentinel/NEW.TXT", (work + "/DANGLING.TXT").c_str()) != 0 ||
        symlink("../sentinel/S.TXT", (work + "/FILE.TXT").c_str()) != 0 ||
        symlink("../sentinel", (work + "/DIR").c_str()) != 0 || chdir(work.c_str()) != 0)
        abort();
    forgetHostDirectories();  // the work folder is a new one
}

// The move-a-folder action: armed for one input, done at its first output.
bool moveArmed, moved;
std::string movedBefore;  // what the moved folder held then

// The names below path and the sizes of its files, without this process's
// temporary file (which an overwrite makes before the move).
std::string namesBelow(const std::string& path)
{
    std::string out;
    std::vector<std::string> names;
    if (!sortedNames(path, names, true))
        return "(unreadable)";
    for (const std::string& n : names) {
        struct stat st;
        std::string p = path + "/" + n;
        if (lstat(p.c_str(), &st) != 0)
            continue;
        out += n + " " + std::to_string((long long)st.st_size) + "\n";
        if (S_ISDIR(st.st_mode))
            out += namesBelow(p);
    }
    return out;
}

void moveOutputFolder(const char* dosName)
{
    if (!moveArmed)
        return;
    moveArmed = false;
    std::string folder = dosName;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // "A//B" names the folder A, as the host walks it: no empty parts.
    folder.erase(std::unique(folder.begin(), folder.end(), [](char a, char b) { return a == '/' && b == '/'; }),
                 folder.end());
    size_t cut = folder.rfind('/');
    if (cut == std::string::npos || cut == 0)
        return;  // the target itself: its names are relative to it wherever it is
    folder.resize(cut);
    std::string to = work + "/.moved";
    if (rename(folder.c_str(), to.c_str()) != 0)
        return;
    if (symlink(sentinel.c_str(), folder.c_str()) != 0) {
        // A name the rename took but a link cannot stand at: put it back.
        if (rename(to.c_str(), folder.c_str()) != 0)
            abort();
        return;
    }
    movedBefore = namesBelow(to);
    ::moved = true;
}

bool onlyNames(const std::string& path, std::vector<std::string> expected)
{
    std::vector<std::string> names;
    sortedNames(path, names);
    std::sort(expected.begin(), expected.end());
    return names == expected;
}

bool holdsTemporaryFile(const std::string& path)
{
    DIR* d = opendir(path.c_str());
    if (!d)
        return false;
    bool found = false;
    for (dirent* e; !found && (e = readdir(d)) != nullptr;) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (isOwnTemporaryName(e->d_name))
            found = true;
        std::string p = path + "/" + e->d_name;
        struct stat st;
        if (!found && lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            found = holdsTemporaryFile(p);
    }
    closedir(d);
    return found;
}

// Whether the input holds word (ignoring case): an entry may be named so.
bool mentions(const uint8_t* data, size_t size, const char* word)
{
    size_t n = strlen(word);
    for (size_t i = 0; i + n <= size; i++) {
        size_t k = 0;
        while (k < n && (data[i + k] | (data[i + k] >= 'A' && data[i + k] <= 'Z' ? 0x20 : 0)) == word[k])
            k++;
        if (k == n)
            return true;
    }
    return false;
}

// One pass over the archive through the driver's entry: 'L' lists (l, or v
// with OPT_VERBOSE), 'E' extracts (x, or e with OPT_BASE_NAMES) with
// switch Y, and N and U as the options byte says.
void pass(const std::vector<uint8_t>& file, uint8_t options, char what)
{
    std::vector<std::string> args = qezfuzz::switchesOf(options);
    if (what == 'L') {
        args.push_back(options & qezfuzz::OPT_VERBOSE ? "-v" : "-l");
    } else {
        args.push_back(options & qezfuzz::OPT_BASE_NAMES ? "-e" : "-x");
        args.push_back("-y");
        if (options & qezfuzz::OPT_ONLY_NEW)
            args.push_back("-n");
        if (options & qezfuzz::OPT_UPDATE)
            args.push_back("-u");
    }
    qezfuzz::runOverFile(file, args);
    if (outputFile || outputFileName[0])
        abort();  // the clean-up left the output behind
}

void removeScratch()
{
    chmodTree(root);
    nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qezfuzz::startModule();
    char scratch[] = "/tmp/qez-extract-fuzz-XXXXXX";
    if (!mkdtemp(scratch))
        abort();
    root = scratch;
    inner = root + "/inner";
    work = inner + "/work";
    sentinel = inner + "/sentinel";
    if (mkdir(inner.c_str(), 0700) != 0 || mkdir(work.c_str(), 0700) != 0 ||
        mkdir(sentinel.c_str(), 0700) != 0 || mkdir((sentinel + "/sub").c_str(), 0700) != 0)
        abort();
    FILE* f = fopen((sentinel + "/S.TXT").c_str(), "wb");
    if (!f || fputs("sentinel", f) < 0 || fclose(f) != 0)
        abort();
    f = fopen((sentinel + "/sub/INNER.TXT").c_str(), "wb");
    if (!f || fputs("inner", f) < 0 || fclose(f) != 0)
        abort();
    sentinelBefore = describe(sentinel);
    atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t>& file = qezfuzz::fileOfInput(data, size);

    resetWork();
    if (!sentinelUnchanged("before the module ran"))
        abort();  // changed from outside this process: not the module's doing
    pass(file, data[0], 'L');
    moveArmed = size % 2 == 0;
    moved = false;
    outputMadeHook = moveOutputFolder;
    pass(file, data[0], 'E');
    outputMadeHook = nullptr;
    if (moved && !mentions(data, size, ".moved") && namesBelow(work + "/.moved") != movedBefore) {
        fprintf(stderr, "the moved folder changed:\nbefore:\n%safter:\n%s", movedBefore.c_str(),
                namesBelow(work + "/.moved").c_str());
        abort();  // an output followed its folder
    }

    if (!sentinelUnchanged("after listing and extraction"))
        abort();  // written through a link
    if (!onlyNames(root, { "inner" }) || !onlyNames(inner, { "work", "sentinel" }))
        abort();  // something beside the scratch tree
    if (pendingOutput.dirFd != -1)
        abort();  // an output outlived its entry
    // An entry may itself be named like a temporary file (the fuzzer learns
    // the name from the comparisons); only other inputs can show one left.
    if (!mentions(data, size, ".qez-") && holdsTemporaryFile(work))
        abort();  // a temporary file outlived its entry
    return 0;
}
