// mkexe: makes QEZSFX.EXE from the linked ELF file. The load image is the
// ELF's loadable segments placed at their load addresses (code from 0, the
// data segment from the paragraph after the code); the MZ header in front
// has no relocations: the loader relocates CS and SS, and the start-up code
// takes DS and ES from SS. Prints the sizes and the memory the program
// keeps. With a limit, a file of that many bytes or more is an error, and
// no file is made.
//
// Usage: mkexe input.elf output.exe [limit]
#include "dosexe.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace dosbuild;

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: mkexe input.elf output.exe [limit]\n");
        return 2;
    }
    unsigned long limit = argc == 4 ? strtoul(argv[3], nullptr, 10) : 0;
    try {
        Bytes file = readFile(argv[1]);
        Elf elf = readElf(file);

        uint32_t entry = symbol(elf, "_start");
        uint32_t textBytes = symbol(elf, "__text_size");
        uint32_t textParagraphs = symbol(elf, "__text_paragraphs");
        uint32_t dataBytes = symbol(elf, "__data_size");
        uint32_t bssStart = symbol(elf, "__bss_start"), bssEnd = symbol(elf, "__bss_end");
        uint32_t heapEnd = symbol(elf, "__heap_end");
        uint32_t stackTop = symbol(elf, "__stack_top");
        uint32_t segmentEnd = symbol(elf, "__segment_end");
        if (textBytes > 0x10000 || segmentEnd > 0xFFF0 || stackTop > segmentEnd)
            throw std::string("segments exceed 64 KB");

        Bytes& image = elf.image;
        image.resize(textParagraphs * 16 + dataBytes);

        uint32_t fileBytes = MZ_HEADER_BYTES + (uint32_t)image.size();
        uint32_t loaded = paragraphs((uint32_t)image.size());
        uint32_t needed = textParagraphs + paragraphs(segmentEnd);
        uint32_t minAlloc = needed > loaded ? needed - loaded : 0;

        if (limit != 0 && fileBytes >= limit)
            throw std::string(argv[2]) + " would be " + std::to_string(fileBytes) +
                " bytes, not below " + std::to_string(limit);

        MzHeader h;
        h.fileBytes = fileBytes;
        h.minAlloc = (uint16_t)minAlloc;
        h.ss = (uint16_t)textParagraphs;       // relocated by the loader
        h.sp = (uint16_t)stackTop;
        h.ip = (uint16_t)entry;
        writeFile(argv[2], mzHeader(h), image);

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
