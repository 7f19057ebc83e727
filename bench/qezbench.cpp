// Benchmark driver for bench/run.sh and bench/pack.sh.
//   qezbench pack LIST OUT.lzh   compresses each file named in LIST (one a
//                                line) as qezpack does, writes the streams as
//                                "-lh7-" members of an LZH archive, and
//                                prints "original packed" per file
//   qezbench members ARCHIVE.lzh prints "method original packed" for each
//                                member of an LZH archive (levels 0 and 2)
#include "qezlib/compress.h"
#include "support/lzhwrap.h"
#include "qezlib/writer.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace qez;

static int pack(const char* listPath, const char* outPath)
{
    std::ifstream list(listPath);
    if (!list)
        throw std::runtime_error(std::string("cannot read ") + listPath);
    std::string path;
    std::vector<LzhMember> members;
    while (std::getline(list, path)) {
        if (path.empty())
            continue;
        LzhMember m;
        m.original = readFile(path);
        m.stream = compress(m.original.data(), m.original.size());
        char name[16];
        std::snprintf(name, sizeof name, "F%07zu", members.size());
        m.name = name;
        std::printf("%zu %zu\n", m.original.size(), m.stream.size());
        members.push_back(std::move(m));
    }
    writeFile(outPath, lzhArchive(members));
    return 0;
}

static uint32_t le32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

static int members(const char* archivePath)
{
    Bytes a = readFile(archivePath);
    size_t pos = 0;
    while (pos + 22 <= a.size() && a[pos] != 0) {
        const uint8_t level = a[pos + 20];
        const uint32_t packed = le32(a, pos + 7), original = le32(a, pos + 11);
        size_t header;
        if (level == 0)
            header = 2 + a[pos];
        else if (level == 2)
            header = a[pos] | a[pos + 1] << 8;
        else
            throw std::runtime_error("LZH header level " + std::to_string(level) + " not read here");
        std::printf("%.5s %u %u\n", (const char*)&a[pos + 2], original, packed);
        pos += header + packed;
    }
    return 0;
}

int main(int argc, char** argv)
{
    try {
        std::string what = argc > 1 ? argv[1] : "";
        if (what == "pack" && argc == 4)
            return pack(argv[2], argv[3]);
        if (what == "members" && argc == 3)
            return members(argv[2]);
        std::fputs("usage: qezbench pack LIST OUT.lzh | qezbench members ARCHIVE.lzh\n", stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qezbench: %s\n", e.what());
        return 1;
    }
}
