// Finding and checking the module; recognising an archive at OUTPUT.
#include "qezpack/module.h"
#include "qezpack/files.h"
#include "qezpack/report.h"
#include "qezlib/writer.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qezpack {


// Settles which module file to use, loads it and refuses one that does not qualify, and tells
// whether given bytes already begin an archive or installer. loadModule takes the path from the
// options or looks around the folder that ownFolder reports, then checks program type, banner and
// appended bytes in that order. The type check must come first, because imageEnd reads its header
// fields as MZ or ELF purely on the flag it is given. A failed check ends the run through fail, so
// a returned Module has passed them all.
static bool hasBanner(const std::vector<uint8_t>& b)
{
    const size_t n = sizeof BANNER_MARK - 1;
    if (b.size() < n)
        return false;
    for (size_t i = 0; i + n <= b.size(); i++)
        if (b[i] == (uint8_t)BANNER_MARK[0] && std::memcmp(&b[i], BANNER_MARK, n) == 0)
            return true;
    return false;
}

static bool isMz(const std::vector<uint8_t>& b) { return b.size() >= 2 && b[0] == 'M' && b[1] == 'Z'; }
static bool isElf(const std::vector<uint8_t>& b)
{
    return b.size() >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F';
}

// Little-endian read of n bytes, highest byte first: 90 01 gives 0x0190, or 400. Bytes past the
// end count as zero, so callers may pass offsets taken from a damaged header without checking them
// first.
static uint64_t le(const std::vector<uint8_t>& b, size_t at, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | (at + (size_t)i < b.size() ? b[at + (size_t)i] : 0);
    return v;
}

// Where the executable's own bytes end: behind that lies an appended archive.
static uint64_t imageEnd(const std::vector<uint8_t>& b, bool dos)
{
    if (dos) {
        // The MZ header holds the number of 512-byte pages and the bytes used in the last one,
        // where 0 means that the last page is full. With 3 pages, last = 100 gives 2 * 512 + 100 =
        // 1124, and last = 0 gives 1536.
        uint64_t last = le(b, 2, 2), pages = le(b, 4, 2);
        return last ? (pages - 1) * 512 + last : pages * 512;
    }
    // Byte 4 of an ELF file is its class, 2 for 64-bit. The two classes place the same fields at
    // different offsets and widths, hence the paired reads below.
    bool wide = b.size() > 4 && b[4] == 2;
    uint64_t end = 0;
    uint64_t phoff = wide ? le(b, 32, 8) : le(b, 28, 4);
    uint64_t shoff = wide ? le(b, 40, 8) : le(b, 32, 4);
    uint64_t phent = le(b, wide ? 54 : 42, 2), phnum = le(b, wide ? 56 : 44, 2);
    uint64_t shent = le(b, wide ? 58 : 46, 2), shnum = le(b, wide ? 60 : 48, 2);
    // The end is the furthest reach of the two header tables, the segments and the sections. The
    // tables count too, since the section table often stands behind all the contents.
    end = std::max(end, shoff + shent * shnum);
    end = std::max(end, phoff + phent * phnum);
    for (uint64_t i = 0; i < phnum; i++) {
        size_t at = (size_t)(phoff + i * phent);
        uint64_t off = wide ? le(b, at + 8, 8) : le(b, at + 4, 4);
        uint64_t size = wide ? le(b, at + 32, 8) : le(b, at + 16, 4);
        end = std::max(end, off + size);
    }
    for (uint64_t i = 0; i < shnum; i++) {
        size_t at = (size_t)(shoff + i * shent);
        uint64_t type = le(b, at + 4, 4);
        // Such a section (.bss, say) has a size but only occupies memory. Counting it would push
        // the end too far and could hide appended bytes.
        if (type == 8)  // no bytes in the file
            continue;
        uint64_t off = wide ? le(b, at + 24, 8) : le(b, at + 16, 4);
        uint64_t size = wide ? le(b, at + 32, 8) : le(b, at + 20, 4);
        end = std::max(end, off + size);
    }
    return end;
}

static std::string realPath(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : "";
}

// The running program as the shell found it from argv[0]: a path with a
// slash as it stands, a bare name through PATH; "" when neither leads to
// it.
static std::string programFromArgv0(const std::string& argv0)
{
    if (argv0.empty())
        return "";
    if (argv0.find('/') != std::string::npos)
        return realPath(argv0);
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/bin:/usr/bin";
    // The bound is <= so that an empty last element is still visited: "/bin:" yields "/bin" and
    // then "", and an empty element means the current directory.
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos)
            colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        at = colon + 1;
        std::string candidate = (dir.empty() ? "." : dir) + "/" + argv0;
        struct stat st;
        // A directory can pass the X_OK test as well, so the regular-file test is what keeps a
        // folder of the same name from being taken for the program.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return realPath(candidate);
    }
    return "";
}

// The folder of the running qezpack: from /proc/self/exe, or where /proc
// is not mounted (a chroot, a container) from argv[0].
static std::string ownFolder(const std::string& argv0)
{
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, (size_t)n) : programFromArgv0(argv0);
    if (self.empty())
        return ".";
    // For a program directly under the root this is "", which still works because the caller
    // appends "/" and the file name.
    return self.substr(0, self.find_last_of('/'));
}

Module loadModule(const Options& o)
{
    Module m;
    if (o.module == ModuleChoice::Dos || o.module == ModuleChoice::Host) {
        const char* file = o.module == ModuleChoice::Dos ? "QEZSFX.EXE" : "qezsfx";
        std::string dir = ownFolder(o.program);
        // Tried in this order, and the first readable file wins. The list of failed places in
        // tried only serves the message when none fits.
        const std::pair<std::string, const char*> places[] = {
            { dir + "/" + file, "beside qezpack" },
            { dir + "/../" + file, "in the folder above qezpack" },
            { dir + "/../share/qezsfx/" + file, "in the installed share folder" },
        };
        std::string tried;
        for (const auto& [p, where] : places) {
            if (access(p.c_str(), R_OK) == 0) {
                char real[PATH_MAX];
                // Resolved so that messages show the real location without the "/../" of the
                // candidate; if that fails, the candidate itself is kept.
                m.path = realpath(p.c_str(), real) ? real : p;
                m.foundWhere = where;
                break;
            }
            tried += (tried.empty() ? "" : ", ") + shown(p);
        }
        if (m.path.empty())
            fail(std::string(o.module == ModuleChoice::Dos ? "--dos" : "--host") + ": the module " + file +
                 " is in none of " + tried + " (name it with --sfx=MODULE)");
    } else {
        // A module named by the user is taken as given, and foundWhere stays empty.
        m.path = o.modulePath;
    }
    std::string text = readWholeFile(m.path);
    m.bytes.assign(text.begin(), text.end());
    bool mz = isMz(m.bytes), elf = isElf(m.bytes);
    if (!mz && !elf)
        fail(shown(m.path) + ": not a QEZSFX module: neither a DOS (MZ) nor a Linux (ELF) program");
    const char* form = mz ? "a DOS (MZ) program" : "a Linux (ELF) program";
    if (!hasBanner(m.bytes))
        fail(shown(m.path) + ": not a QEZSFX module: " + form + " without the module's banner \"" + BANNER_MARK + "\"");
    m.dos = mz;
    uint64_t end = imageEnd(m.bytes, mz);
    // Anything behind the computed end is not part of the program: a file of 61440 bytes whose
    // headers end at 61000 is refused with 440 bytes appended.
    if (end < m.bytes.size())
        fail(shown(m.path) + ": not a bare QEZSFX module: " + form + " with " +
             std::to_string(m.bytes.size() - end) + " bytes appended (an installer?)");
    return m;
}

// An installer is recognised by program type plus banner, so head must reach far enough to include
// the banner. A plain archive is recognised by its first header: two bytes of id, two of size, the
// header itself and a four-byte CRC.
bool isArchiveOrInstaller(const std::vector<uint8_t>& head)
{
    if ((isMz(head) || isElf(head)) && hasBanner(head))
        return true;
    if (head.size() < 4 || le(head, 0, 2) != HEADER_ID)
        return false;
    size_t size = (size_t)le(head, 2, 2);
    // The size must be checked before the CRC is computed, as it decides how much of head is read.
    // A header of 30 bytes needs 38 in all, with its CRC at offset 34.
    if (size == 0 || size > qez::MAX_BASIC_HEADER || head.size() < 8 + size)
        return false;
    // Two id bytes can turn up by chance in an unrelated file; the matching CRC is what makes the
    // answer dependable.
    return qez::crc32(head.data() + 4, size) == (uint32_t)le(head, 4 + size, 4);
}

} // namespace qezpack
