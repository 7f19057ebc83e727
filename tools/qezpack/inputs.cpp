// Walking the inputs: regular files and folders only, links followed only
// inside the tree being packed, children in byte order.
#include "qezpack/inputs.h"
#include "qezpack/report.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace qezpack {

// Splits on "/" and drops empty and "." parts, then cuts behind the last "..": "../a/./b" gives
// the parts a and b with removed "../", and "/x/../y" gives y with removed "/x/../". For ".", "/"
// or a path ending in "..", the result is empty, meaning the folder itself has no stored name and
// its children are stored at the top.
std::vector<std::string> storedParts(const std::string& arg, std::string& removed)
{
    std::vector<std::string> parts;
    removed.clear();
    size_t start = 0;
    if (!arg.empty() && arg[0] == '/') {
        removed = "/";
        while (start < arg.size() && arg[start] == '/')
            start++;
    }
    std::vector<std::string> raw;
    // Runs one step past the end so that the last part, which has no "/" behind it, is collected
    // too.
    for (size_t i = start; i <= arg.size(); i++) {
        if (i == arg.size() || arg[i] == '/') {
            std::string part = arg.substr(start, i - start);
            if (!part.empty() && part != ".")
                raw.push_back(part);
            start = i + 1;
        }
    }
    size_t from = 0;
    for (size_t i = 0; i < raw.size(); i++)
        if (raw[i] == "..")
            from = i + 1;
    for (size_t i = 0; i < from; i++)
        removed += raw[i] + "/";
    parts.assign(raw.begin() + (long)from, raw.end());
    return parts;
}

static std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// Answers "" on failure and leaves errno from realpath, which callers put into their message.
static std::string canonical(const std::string& path)
{
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf))
        return "";
    return buf;
}

// Both paths must be canonical, as this only compares text. The check for "/" behind the prefix
// keeps "/srv/data2" from counting as inside "/srv/data".
static bool inside(const std::string& path, const std::string& root)
{
    if (root == "/")
        return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

static const char* kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file";
}

namespace {

// Walks one argument depth first. out and seen are references shared by the walkers of all
// arguments, so a name clash between two arguments is found; root and stack belong to one
// argument.
struct Walker {
    const GatherRules& rules;
    std::string root;                          // links must stay inside
    std::vector<Input>& out;
    std::vector<std::pair<dev_t, ino_t>> stack; // folders being walked
    std::map<std::string, std::pair<dev_t, ino_t>>& seen;  // stored path -> file

    bool excluded(const std::vector<std::string>& parts) const
    {
        std::string rel = joined(parts);
        // With flags 0, "*" also matches "/", so "*.o" excludes "src/x.o" as well as "x.o". visit
        // returns on a match before it opens a folder, so excluding a folder leaves out everything
        // below it.
        for (const auto& p : rules.excludes)
            if (fnmatch(p.c_str(), rel.c_str(), 0) == 0)
                return true;
        return false;
    }

    // real is source's absolute path without links, as far as it is known:
    // a link's target replaces it below.
    void visit(const std::string& source, std::string real, const std::vector<std::string>& parts, bool topLevel)
    {
        if (!parts.empty() && excluded(parts))
            return;
        struct stat st;
        // lstat, not stat, so that a link is seen as a link and its target checked before it is
        // followed.
        if (lstat(source.c_str(), &st) != 0)
            fail(shown(source) + ": cannot read: " + lastError());
        if (S_ISLNK(st.st_mode)) {
            std::string target = canonical(source);
            if (target.empty()) {
                warn(shown(source) + ": skipped: a link whose target cannot be read (" + lastError() + ")");
                return;
            }
            if (!inside(target, root)) {
                warn(shown(source) + ": skipped: a link to " + shown(target) + ", outside " + shown(root));
                return;
            }
            real = target;
            // From here st describes the target, so a link is stored under its own name with the
            // target's type, size and date.
            if (stat(source.c_str(), &st) != 0)
                fail(shown(source) + ": cannot read: " + lastError());
        }
        // Compared by device and inode after links are followed, so the output is recognized under
        // another name too.
        for (const auto& n : rules.never)
            if (n.first == st.st_dev && n.second == st.st_ino) {
                if (topLevel)
                    warn(shown(source) + ": skipped: it is the output");
                return;
            }
        if (S_ISDIR(st.st_mode)) {
            // Only the folders now open above this one count: a folder reached twice by separate
            // ways is walked twice, while one that contains itself through a link would recurse
            // without end.
            for (const auto& s : stack)
                if (s.first == st.st_dev && s.second == st.st_ino) {
                    warn(shown(source) + ": skipped: a link back into a folder being packed");
                    return;
                }
            if (rules.dirs && !parts.empty())
                add(source, real, parts, st, true);
            std::vector<std::string> children;
            DIR* d = opendir(source.c_str());
            if (!d)
                fail(shown(source) + ": cannot read: " + lastError());
            // readdir answers null both at the end and on an error; only errno tells them apart,
            // so it is cleared before each call.
            errno = 0;
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..")
                    children.push_back(name);
                errno = 0;
            }
            if (errno != 0)
                fail(shown(source) + ": cannot read: " + lastError());
            // Closed before going deeper, so that a deep tree does not hold one descriptor open
            // for each level.
            closedir(d);
            // readdir gives no fixed order; sorting makes the entries come out the same on each
            // run. Bytes are compared, so "B" comes before "a".
            std::sort(children.begin(), children.end());
            stack.emplace_back(st.st_dev, st.st_ino);
            for (const auto& c : children) {
                std::vector<std::string> sub = parts;
                sub.push_back(c);
                visit(source + (source.back() == '/' ? "" : "/") + c, real + (real == "/" ? "" : "/") + c, sub,
                      false);
            }
            stack.pop_back();
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            warn(shown(source) + ": skipped: " + kindOf(st.st_mode));
            return;
        }
        // Parts are empty only for the argument's own top, which may be a folder but not a file.
        if (parts.empty())
            fail(shown(source) + ": a file needs a name to be stored under");
        add(source, real, parts, st, false);
    }

    // Records one entry, keyed by its stored path. The same file under the same path again is
    // dropped, with a warning unless it is a folder; a different file there ends the run, since
    // one would overwrite the other when extracted. Hard links under different paths are stored
    // separately.
    void add(const std::string& source, const std::string& real, const std::vector<std::string>& parts,
             const struct stat& st, bool directory)
    {
        std::string key = joined(parts);
        auto [it, fresh] = seen.emplace(key, std::make_pair(st.st_dev, st.st_ino));
        if (!fresh) {
            if (it->second.first == st.st_dev && it->second.second == st.st_ino) {
                if (!directory)
                    warn(shown(source) + ": given twice, stored once");
                return;
            }
            fail(shown(source) + ": two different files would both be stored as " + shown(key));
        }
        Input in;
        in.source = source;
        in.real = real;
        in.parts = parts;
        in.directory = directory;
        in.mtime = (long long)st.st_mtime;
        in.size = directory ? 0 : (uint64_t)st.st_size;
        // Looks at the owner's write permission alone, not at whether this process could write the
        // file.
        in.readOnly = (st.st_mode & S_IWUSR) == 0;
        in.device = st.st_dev;
        in.inode = st.st_ino;
        out.push_back(in);
    }
};

} // namespace

std::vector<Input> gatherInputs(const std::vector<std::string>& args, const GatherRules& rules)
{
    std::vector<Input> out;
    std::map<std::string, std::pair<dev_t, ino_t>> seen;
    std::string base = canonical(rules.baseDir);
    if (base.empty())
        fail(shown(rules.baseDir) + ": cannot read: " + lastError());
    // Arguments are walked in the order given; only the children within a folder are sorted.
    for (const std::string& arg : args) {
        if (arg.empty())
            fail("an empty PATH");
        std::string removed;
        std::vector<std::string> parts = storedParts(arg, removed);
        std::string source = arg[0] == '/' ? arg : arg == "." ? rules.baseDir : rules.baseDir + "/" + arg;
        if (!removed.empty())
            warn(shown(arg) + ": leading '" + shown(removed) + "' removed from the stored names");
        // Links inside an argument must stay inside the folder packed from,
        // or inside the argument itself when it lies elsewhere.
        std::string root = base;
        if (!removed.empty()) {
            std::string parent = source.substr(0, source.find_last_of('/') + 1);
            std::string canonParent = canonical(parent.empty() ? "." : parent);
            std::string last = source.substr(source.find_last_of('/') + 1);
            root = canonParent + (last.empty() || last == "." || last == ".." ? "" : "/" + last);
            // No last name is left to append here, so the whole argument is resolved: for
            // "/srv/data/" the root is the folder that path leads to.
            if (last == "." || last == ".." || last.empty())
                root = canonical(source);
        }
        std::string real = canonical(source);  // a dangling link is left to visit
        if (real.empty()) {
            // lstat may overwrite errno, so realpath's value is kept for the message.
            int e = errno;
            struct stat st;
            if (lstat(source.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
                errno = e;
                fail(shown(source) + ": cannot read: " + lastError());
            }
        }
        Walker w{ rules, root, out, {}, seen };
        w.visit(source, real, parts, true);
    }
    return out;
}

} // namespace qezpack
