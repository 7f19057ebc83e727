// Benchmark driver: compresses each file of a list with the compressor of
// qezpack, wraps the streams as "-lh7-" members of an LZH archive for
// outside tools to test, and prints the sizes.
//   qezbench LIST OUT.lzh    LIST holds one file name a line
#include "qezlib/compress.h"
#include "qezlib/lzhwrap.h"
#include "qezlib/writer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using namespace qez;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: qezbench LIST OUT.lzh\n", stderr);
        return 2;
    }
    try {
        std::ifstream list(argv[1]);
        std::string path;
        std::vector<LzhMember> members;
        uint64_t original = 0, packed = 0, smallOriginal = 0, smallPacked = 0, files = 0, smallFiles = 0;
        double seconds = 0;
        while (std::getline(list, path)) {
            if (path.empty())
                continue;
            LzhMember m;
            m.original = readFile(path);
            auto t0 = std::chrono::steady_clock::now();
            m.stream = compress(m.original.data(), m.original.size());
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            char name[16];
            std::snprintf(name, sizeof name, "F%07llu", (unsigned long long)files);
            m.name = name;
            files++;
            original += m.original.size();
            packed += m.stream.size();
            if (m.original.size() <= 26624) {
                smallFiles++;
                smallOriginal += m.original.size();
                smallPacked += m.stream.size();
            }
            members.push_back(std::move(m));
        }
        writeFile(argv[2], lzhArchive(members));
        std::printf("files %llu original %llu packed %llu small_files %llu small_original %llu "
                    "small_packed %llu seconds %.3f\n",
                    (unsigned long long)files, (unsigned long long)original,
                    (unsigned long long)packed, (unsigned long long)smallFiles,
                    (unsigned long long)smallOriginal, (unsigned long long)smallPacked, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qezbench: %s\n", e.what());
        return 1;
    }
    return 0;
}
