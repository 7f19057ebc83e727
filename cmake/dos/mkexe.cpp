// mkexe: makes QEZSFX.EXE from the linked ELF file. The load image is the
// ELF's loadable segments placed at their load addresses (code from 0, the
// data segment from the paragraph after the code); the MZ header in front
// has no relocations: the loader relocates CS and SS, and the start-up code
// takes DS and ES from SS. Prints the sizes and the memory the program
// keeps. With a limit, a file of that many bytes or more is an error, and
// no file is made.
//
// Usage: mkexe input.elf output.exe [limit]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a little-endian word, and every header field goes through here or get16, so an offset past
// the end of a damaged file throws instead of reading outside the buffer. The top byte is widened
// before its shift because a byte of 0x80 or more moved up 24 bits does not fit a signed int.
uint32_t get32(const Bytes& b, size_t at)
{
    if (at + 4 > b.size())
        throw std::string("ELF file cut short");
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

uint16_t get16(const Bytes& b, size_t at)
{
    if (at + 2 > b.size())
        throw std::string("ELF file cut short");
    return (uint16_t)(b[at] | b[at + 1] << 8);
}

// Stores the low 16 bits of v and drops the rest without a word; the caller has to range-check v
// and size b beforehand.
void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

struct Elf {
    Bytes image;                          // the load image from address 0
    std::map<std::string, uint32_t> symbols;
};

// Walks the program headers for the image, then the section headers for the symbols. The two
// passes are independent, and any malformed table ends the run with a thrown string.
Elf readElf(const Bytes& f)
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
        // Offset 12 is the physical (load) address, not the virtual one at offset 8: it decides
        // where the bytes lie in the image.
        uint32_t offset = get32(f, p + 4), paddr = get32(f, p + 12), fileSize = get32(f, p + 16);
        // A segment with no file bytes, such as pure bss, adds nothing to the image; main accounts
        // for that memory through __segment_end.
        if (fileSize == 0)
            continue;
        // The sums are made in 64 bits so that huge fields cannot wrap past the checks. The 1 MB
        // bound also caps the resize below.
        if (offset + (uint64_t)fileSize > f.size() || paddr + (uint64_t)fileSize > 0x100000)
            throw std::string("bad program header");
        // Only ever grows, so segments may come in any order; gaps between them are filled with
        // zeros.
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
        // The link field of a symbol table is the index of the section holding its names.
        size_t str = shOff + (size_t)link * shSize;
        uint32_t strOff = get32(f, str + 16), strSize = get32(f, str + 20);
        // An entry size of 0 would keep the loop below from advancing, and 16 bytes is the size of
        // a 32-bit ELF symbol.
        if (entSize < 16 || symOff + (uint64_t)symSize > f.size() ||
            strOff + (uint64_t)strSize > f.size())
            throw std::string("bad symbol table");
        for (uint32_t k = 0; k + entSize <= symSize; k += entSize) {
            uint32_t name = get32(f, symOff + k);
            if (name >= strSize)
                continue;
            const char* text = (const char*)f.data() + strOff + name;
            // Bounded by the rest of the string table, in case the last name has no terminating
            // zero.
            size_t n = strnlen(text, strSize - name);
            elf.symbols[std::string(text, n)] = get32(f, symOff + k + 4);
        }
    }
    return elf;
}

uint32_t symbol(const Elf& elf, const char* name)
{
    auto it = elf.symbols.find(name);
    if (it == elf.symbols.end())
        throw std::string("symbol missing: ") + name;
    return it->second;
}

// Rounds up to whole 16-byte paragraphs: 16 bytes give 1, 17 give 2.
uint32_t paragraphs(uint32_t bytes) { return (bytes + 15) / 16; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: mkexe input.elf output.exe [limit]\n");
        return 2;
    }
    unsigned long limit = argc == 4 ? strtoul(argv[3], nullptr, 10) : 0;
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
            throw std::string("cannot read ") + argv[1];
        Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Elf elf = readElf(file);

        uint32_t entry = symbol(elf, "_start");
        uint32_t textBytes = symbol(elf, "__text_size");
        uint32_t textParagraphs = symbol(elf, "__text_paragraphs");
        uint32_t dataBytes = symbol(elf, "__data_size");
        uint32_t bssStart = symbol(elf, "__bss_start"), bssEnd = symbol(elf, "__bss_end");
        uint32_t heapEnd = symbol(elf, "__heap_end");
        uint32_t stackTop = symbol(elf, "__stack_top");
        uint32_t segmentEnd = symbol(elf, "__segment_end");
        // Also keeps the stack top within the 16-bit header field it is stored in below.
        if (textBytes > 0x10000 || segmentEnd > 0xFFF0 || stackTop > segmentEnd)
            throw std::string("segments exceed 64 KB");

        Bytes& image = elf.image;
        // Fixes the length at code paragraphs plus data, padding or cutting what the segments
        // gave, so that the data starts exactly where SS will point.
        image.resize(textParagraphs * 16 + dataBytes);

        const uint32_t headerBytes = 32;
        uint32_t fileBytes = headerBytes + (uint32_t)image.size();
        uint32_t loaded = paragraphs((uint32_t)image.size());
        uint32_t needed = textParagraphs + paragraphs(segmentEnd);
        // Memory wanted beyond the loaded image. With 100 code paragraphs, 50 data bytes and a
        // segment end of 1000, the image is 1650 bytes (104 paragraphs), 100 + 63 = 163 are
        // needed, and 59 are asked for.
        uint32_t minAlloc = needed > loaded ? needed - loaded : 0;

        // Has to come before the output is opened, since opening would already create or empty the
        // file. A limit of 0 means none.
        if (limit != 0 && fileBytes >= limit)
            throw std::string(argv[2]) + " would be " + std::to_string(fileBytes) +
                " bytes, not below " + std::to_string(limit);

        Bytes header(headerBytes, 0);
        header[0] = 'M';
        header[1] = 'Z';
        // Bytes used in the last 512-byte page, where 0 means a full one; the next field counts
        // pages, the last included. A file of 1682 bytes gives 146 and 4: 3 * 512 + 146.
        put16(header, 2, fileBytes % 512);
        put16(header, 4, (fileBytes + 511) / 512);
        put16(header, 6, 0);                       // relocations
        put16(header, 8, headerBytes / 16);
        put16(header, 10, minAlloc);
        put16(header, 12, 0xFFFF);                 // the start-up code gives back the rest
        put16(header, 14, textParagraphs);         // SS, relocated by the loader
        put16(header, 16, stackTop);
        put16(header, 20, entry);                  // IP
        put16(header, 22, 0);                      // CS
        // Offset of the relocation table, which is empty as the count above is 0.
        put16(header, 24, 0x1C);

        std::ofstream out(argv[2], std::ios::binary);
        out.write((const char*)header.data(), (std::streamsize)header.size());
        out.write((const char*)image.data(), (std::streamsize)image.size());
        if (!out)
            throw std::string("cannot write ") + argv[2];

        // The 16 paragraphs added to needed are the 256-byte PSP that DOS puts in front of the
        // image.
        printf("%s: %u bytes (code %u, data %u); data segment %u bytes "
               "(bss %u, heap %u, stack %u, free %u); memory kept %u paragraphs "
               "(%u bytes, PSP included)\n",
               argv[2], fileBytes, textBytes, dataBytes, segmentEnd, bssEnd - bssStart,
               heapEnd - bssEnd, stackTop - heapEnd, 0x10000 - segmentEnd, 16 + needed,
               (16 + needed) * 16);
    } catch (const std::string& e) {
        fprintf(stderr, "mkexe: %s\n", e.c_str());
        return 1;
    }
    return 0;
}
