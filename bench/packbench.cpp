// Benchmark driver for bench/pack.sh: compresses each file named in LIST
// (one a line) on its own, as qezpack does (the bytes fed in 64 kB
// pieces), and prints "original packed" per file; --out writes the
// streams one after the other to a file.
//   packbench [--level=N] [--threads=N] [--out=FILE] LIST
#include "qezlib/compress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    qez::CompressOptions options;
    const char* list = nullptr;
    std::FILE* out = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--level=", 8) == 0)
            options.level = std::atoi(argv[i] + 8);
        else if (std::strncmp(argv[i], "--threads=", 10) == 0)
            options.threads = std::atoi(argv[i] + 10);
        else if (std::strncmp(argv[i], "--out=", 6) == 0 && !(out = std::fopen(argv[i] + 6, "wb"))) {
            std::fprintf(stderr, "packbench: %s: %s\n", argv[i] + 6, std::strerror(errno));
            return 1;
        }
        else
            list = argv[i];
    }
    if (!list) {
        std::fputs("usage: packbench [--level=N] [--threads=N] [--out=FILE] LIST\n", stderr);
        return 2;
    }
    std::ifstream names(list);
    std::string path;
    static char buffer[65536];
    while (std::getline(names, path)) {
        if (path.empty())
            continue;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            std::fprintf(stderr, "packbench: %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        qez::StreamCompressor c(options, [out](const uint8_t* p, size_t n) {
            if (out)
                std::fwrite(p, 1, n, out);
        });
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            c.write((const uint8_t*)buffer, n);
        std::fclose(f);
        c.finish();
        std::printf("%llu %llu\n", (unsigned long long)c.bytesIn(), (unsigned long long)c.bytesOut());
    }
    if (out && std::fclose(out) != 0) {
        std::perror("packbench");
        return 1;
    }
    return 0;
}
