// packexe: makes the packed QEZSFX.EXE from the unpacked one that mkexe
// made: the stub (stub.S, linked from address 0) with its words filled in,
// then the load image packed as lzpack.h describes. The header gives the
// stub the module's SS:SP, and asks for the same memory as the unpacked
// module's header as DOS counts it (countedParagraphs), so that the loader
// gives and refuses both alike; that is never less than the module needs
// from the load address (its image and its data segment's end). The entry
// is the stub's. With a limit, a file of that many bytes
// or more is an error, and no file is made.
//
// With --check, packexe unpacks PACKED on the host as the stub would and
// compares it with PLAIN byte for byte, and the header's memory and the
// stub's words with what PLAIN asks; PACKED is removed when they differ,
// so that the build fails and is made again.
//
// Usage: packexe plain.exe stub.elf output.exe [limit]
//        packexe --check packed.exe plain.exe stub.elf
#include "dosexe.h"
#include "lzpack.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace dosbuild;

namespace {

// Room left for the stack below the module's stack top while the stub
// runs: its own few words and whatever an interrupt handler pushes.
const uint32_t STUB_STACK_ROOM = 1024;
const uint16_t UNFILLED = 0xA55A;
// The load image must fit one segment: the stub addresses it from 0.
const uint32_t MAX_IMAGE = 0xFFF0;

struct Stub {
    Bytes code;                          // to the label `packed`
    std::map<std::string, uint32_t> words;  // where each stub* word lies
};

const char* const WORDS[] = { "stubMoveParagraphs", "stubCopyWords", "stubFilterEnd",
                              "stubStackSegment", "stubStackPointer", "stubEntry" };

Stub readStub(const std::string& path)
{
    Elf elf = readElf(readFile(path));
    Stub s;
    s.code = elf.image;
    if (symbol(elf, "_start") != 0 || symbol(elf, "packed") != s.code.size())
        throw path + ": the stub must start at its entry and end at the label packed";
    for (const char* name : WORDS) {
        uint32_t at = symbol(elf, name);
        if (at + 2 > s.code.size() || get16(s.code, at) != UNFILLED)
            throw path + ": " + name + " is not a word of the stub holding 0xA55A";
        s.words[name] = at;
    }
    return s;
}

// What the stub's words must hold for the unpacked module H with IMAGE,
// the stub and the packed data taking LOADED bytes.
std::map<std::string, uint32_t> wordsFor(const MzHeader& h, const Bytes& image, uint32_t loaded)
{
    return {
        { "stubMoveParagraphs", paragraphs((uint32_t)image.size()) },
        { "stubCopyWords", (loaded + 1) / 2 },
        { "stubFilterEnd", image.size() >= 5 ? (uint32_t)image.size() - 5 : 0 },
        { "stubStackSegment", h.ss },
        { "stubStackPointer", h.sp },
        { "stubEntry", h.ip },
    };
}

// The paragraphs from the load address that the module needs, as mkexe
// counted them, and those that its header makes DOS give it.
uint32_t needed(const MzHeader& h, size_t imageBytes) { return paragraphs((uint32_t)imageBytes) + h.minAlloc; }
uint32_t given(const MzHeader& h) { return countedParagraphs(h) + h.minAlloc; }

Bytes readPlain(const std::string& path, MzHeader& h)
{
    Bytes image;
    h = readMzHeader(readFile(path), image);
    if (h.cs != 0)
        throw path + ": the entry is not in the load image's first segment";
    if (image.size() > MAX_IMAGE)
        throw path + ": the load image exceeds " + std::to_string(MAX_IMAGE) + " bytes";
    return image;
}

int pack(const std::string& plainPath, const std::string& stubPath, const std::string& out, unsigned long limit)
{
    MzHeader plain;
    Bytes image = readPlain(plainPath, plain);
    Stub stub = readStub(stubPath);
    Bytes data = lzpack::pack(image);

    Bytes load = stub.code;
    load.insert(load.end(), data.begin(), data.end());
    const uint32_t loaded = (uint32_t)load.size();
    auto words = wordsFor(plain, image, loaded);
    for (const auto& [name, value] : words) {
        if (value > 0xFFFF)
            throw std::string(name) + " would be " + std::to_string(value) + ", beyond a word";
        put16(load, stub.words[name], value);
    }

    // The copy lies from the paragraph behind the unpacked image, below the
    // module's stack, within the memory the module needs.
    uint32_t copyEnd = words["stubMoveParagraphs"] * 16 + words["stubCopyWords"] * 2;
    uint32_t stackTop = plain.ss * 16u + plain.sp;
    uint32_t need = needed(plain, image.size());
    if (copyEnd + STUB_STACK_ROOM > stackTop || stackTop > need * 16)
        throw plainPath + ": the packed image (" + std::to_string(loaded) +
            " bytes) does not fit between the unpacked image and the stack";

    MzHeader h = plain;
    h.fileBytes = MZ_HEADER_BYTES + loaded;
    if (countedParagraphs(h) > given(plain))
        throw out + ": the packed image is larger than the memory the module needs";
    h.minAlloc = (uint16_t)(given(plain) - countedParagraphs(h));
    h.ip = 0;
    h.cs = 0;
    if (limit != 0 && h.fileBytes >= limit)
        throw out + " would be " + std::to_string(h.fileBytes) + " bytes, not below " + std::to_string(limit);
    writeFile(out, mzHeader(h), load);
    printf("%s: %u bytes (header %u, stub %zu, packed image %zu of %zu); memory asked %u paragraphs "
           "from the load address, as unpacked (needs %u)\n",
           out.c_str(), h.fileBytes, MZ_HEADER_BYTES, stub.code.size(), data.size(), image.size(), given(h), need);
    return 0;
}

// Empty when PACKED is what pack makes of PLAIN; else what differs.
std::string differences(const std::string& packedPath, const std::string& plainPath, const std::string& stubPath)
{
    MzHeader plain;
    Bytes image = readPlain(plainPath, plain);
    Stub stub = readStub(stubPath);
    Bytes load;
    MzHeader h = readMzHeader(readFile(packedPath), load);
    if (load.size() < stub.code.size())
        return "shorter than the stub";

    for (const auto& [name, value] : wordsFor(plain, image, (uint32_t)load.size())) {
        uint32_t held = get16(load, stub.words[name]);
        if (held != value)
            return std::string("the stub's ") + name + " holds " + std::to_string(held) + ", not " +
                std::to_string(value);
        put16(load, stub.words[name], UNFILLED);
    }
    if (!std::equal(stub.code.begin(), stub.code.end(), load.begin()))
        return "the stub is not " + stubPath + "'s";
    if (h.ip != 0 || h.cs != 0 || h.ss != plain.ss || h.sp != plain.sp || h.maxAlloc != plain.maxAlloc)
        return "the header's entry, stack or maximum memory is not the stub's and the module's";
    if (given(h) != given(plain) || given(h) < needed(plain, image.size()))
        return "the header asks for " + std::to_string(given(h)) + " paragraphs, the unpacked module's for " +
            std::to_string(given(plain)) + ", and the module needs " + std::to_string(needed(plain, image.size()));

    Bytes data(load.begin() + (long)stub.code.size(), load.end()), unpacked;
    size_t used = 0;
    if (!lzpack::unpack(data, MAX_IMAGE, unpacked, used))
        return "the packed image does not decode";
    if (used != data.size())
        return "the packed image ends " + std::to_string(data.size() - used) + " bytes before the file";
    if (unpacked.size() != image.size())
        return "it unpacks to " + std::to_string(unpacked.size()) + " bytes, not " + std::to_string(image.size());
    for (size_t i = 0; i < image.size(); i++)
        if (unpacked[i] != image[i])
            return "it unpacks to other bytes from offset " + std::to_string(i);
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    std::string first = argc > 1 ? argv[1] : "";
    bool check = first == "--check";
    if (check ? argc != 5 : argc != 4 && argc != 5) {
        fprintf(stderr, "usage: packexe plain.exe stub.elf output.exe [limit]\n"
                        "       packexe --check packed.exe plain.exe stub.elf\n");
        return 2;
    }
    try {
        if (!check)
            return pack(argv[1], argv[2], argv[3], argc == 5 ? strtoul(argv[4], nullptr, 10) : 0);
        std::string why = differences(argv[2], argv[3], argv[4]);
        if (why.empty())
            return 0;
        std::remove(argv[2]);
        fprintf(stderr, "packexe: %s is not %s packed: %s; removed\n", argv[2], argv[3], why.c_str());
        return 1;
    } catch (const std::string& e) {
        fprintf(stderr, "packexe: %s\n", e.c_str());
        return 1;
    }
}
