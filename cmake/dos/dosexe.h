// The files of the DOS build for mkexe and packexe: the linked ELF file as
// they read it (the loadable segments placed at their load addresses, and
// the symbols) and the MZ header they write, without relocations.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace dosbuild {

using Bytes = std::vector<uint8_t>;

inline uint32_t get32(const Bytes& b, size_t at)
{
    if (at + 4 > b.size())
        throw std::string("ELF file cut short");
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

inline uint16_t get16(const Bytes& b, size_t at)
{
    if (at + 2 > b.size())
        throw std::string("ELF file cut short");
    return (uint16_t)(b[at] | b[at + 1] << 8);
}

inline void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

struct Elf {
    Bytes image;                          // the load image from address 0
    std::map<std::string, uint32_t> symbols;
};

inline Elf readElf(const Bytes& f)
{
    if (f.size() < 52 || memcmp(f.data(), "\x7F" "ELF", 4) != 0 || f[4] != 1 || f[5] != 1)
        throw std::string("not a 32-bit little-endian ELF file");
    Elf elf;
    uint32_t phOff = get32(f, 28), shOff = get32(f, 32);
    uint16_t phSize = get16(f, 42), phNum = get16(f, 44);
    uint16_t shSize = get16(f, 46), shNum = get16(f, 48);

    for (uint16_t i = 0; i < phNum; i++) {
        size_t p = phOff + (size_t)i * phSize;
        if (get32(f, p) != 1 /* PT_LOAD */)
            continue;
        uint32_t offset = get32(f, p + 4), paddr = get32(f, p + 12), fileSize = get32(f, p + 16);
        if (fileSize == 0)
            continue;
        if (offset + (uint64_t)fileSize > f.size() || paddr + (uint64_t)fileSize > 0x100000)
            throw std::string("bad program header");
        if (elf.image.size() < paddr + fileSize)
            elf.image.resize(paddr + fileSize);
        memcpy(elf.image.data() + paddr, f.data() + offset, fileSize);
    }

    for (uint16_t i = 0; i < shNum; i++) {
        size_t s = shOff + (size_t)i * shSize;
        if (get32(f, s + 4) != 2 /* SHT_SYMTAB */)
            continue;
        uint32_t symOff = get32(f, s + 16), symSize = get32(f, s + 20);
        uint32_t link = get32(f, s + 24), entSize = get32(f, s + 36);
        size_t str = shOff + (size_t)link * shSize;
        uint32_t strOff = get32(f, str + 16), strSize = get32(f, str + 20);
        if (entSize < 16 || symOff + (uint64_t)symSize > f.size() ||
            strOff + (uint64_t)strSize > f.size())
            throw std::string("bad symbol table");
        for (uint32_t k = 0; k + entSize <= symSize; k += entSize) {
            uint32_t name = get32(f, symOff + k);
            if (name >= strSize)
                continue;
            const char* text = (const char*)f.data() + strOff + name;
            size_t n = strnlen(text, strSize - name);
            elf.symbols[std::string(text, n)] = get32(f, symOff + k + 4);
        }
    }
    return elf;
}

inline uint32_t symbol(const Elf& elf, const char* name)
{
    auto it = elf.symbols.find(name);
    if (it == elf.symbols.end())
        throw std::string("symbol missing: ") + name;
    return it->second;
}

inline uint32_t paragraphs(uint32_t bytes) { return (bytes + 15) / 16; }

// The fields of a 32-byte MZ header without relocations; the load image
// follows it.
struct MzHeader {
    uint32_t fileBytes = 0;
    uint16_t minAlloc = 0;                      // paragraphs beyond the load image
    uint16_t maxAlloc = 0xFFFF;                 // all: the start-up code gives back the rest
    uint16_t ss = 0, sp = 0, ip = 0, cs = 0;    // SS and CS relative to the load address
};

const uint32_t MZ_HEADER_BYTES = 32;

inline Bytes mzHeader(const MzHeader& h)
{
    Bytes b(MZ_HEADER_BYTES, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put16(b, 2, h.fileBytes % 512);
    put16(b, 4, (h.fileBytes + 511) / 512);
    put16(b, 6, 0);                       // relocations
    put16(b, 8, MZ_HEADER_BYTES / 16);
    put16(b, 10, h.minAlloc);
    put16(b, 12, h.maxAlloc);
    put16(b, 14, h.ss);
    put16(b, 16, h.sp);
    put16(b, 20, h.ip);
    put16(b, 22, h.cs);
    put16(b, 24, 0x1C);
    return b;
}

// The paragraphs of the load image that DOS counts when it gives a program
// memory: the file's whole pages less the header, the last page full (the
// bytes in it are not subtracted), so that the loader gives at least these
// and the minimum allocation.
inline uint32_t countedParagraphs(const MzHeader& h)
{
    return (h.fileBytes + 511) / 512 * 32 - MZ_HEADER_BYTES / 16;
}

// The header of FILE, which must be one that mzHeader writes, and the load
// image behind it.
inline MzHeader readMzHeader(const Bytes& file, Bytes& image)
{
    if (file.size() < MZ_HEADER_BYTES || file[0] != 'M' || file[1] != 'Z')
        throw std::string("not a DOS (MZ) program");
    MzHeader h;
    uint32_t last = get16(file, 2), pages = get16(file, 4);
    h.fileBytes = last ? (pages - 1) * 512 + last : pages * 512;
    if (get16(file, 6) != 0 || get16(file, 8) != MZ_HEADER_BYTES / 16 || h.fileBytes < MZ_HEADER_BYTES ||
        h.fileBytes > file.size())
        throw std::string("not an MZ header of the DOS build (relocations, another header size or length)");
    h.minAlloc = get16(file, 10);
    h.maxAlloc = get16(file, 12);
    h.ss = get16(file, 14);
    h.sp = get16(file, 16);
    h.ip = get16(file, 20);
    h.cs = get16(file, 22);
    image.assign(file.begin() + MZ_HEADER_BYTES, file.begin() + h.fileBytes);
    return h;
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::string("cannot read ") + path;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& a, const Bytes& b = {})
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)a.data(), (std::streamsize)a.size());
    out.write((const char*)b.data(), (std::streamsize)b.size());
    if (!out)
        throw std::string("cannot write ") + path;
}

} // namespace dosbuild
