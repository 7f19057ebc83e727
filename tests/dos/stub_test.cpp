// The stub of packed programs under DOSBox against the host's unpacker:
// IMAGESUM.EXE (imagesum.S) with images of every shape behind its code,
// packed by packexe, must see under DOS exactly the image that it sees
// unpacked, down to calls cut by the image's end.
#include "dosbox.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

using namespace dosbox;

namespace {

// Random bytes that are mostly 66 and E8, so that calls start everywhere.
Bytes calls(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& c : b) {
        unsigned r = rng() % 3;
        c = r == 0 ? 0x66 : r == 1 ? 0xE8 : (uint8_t)rng();
    }
    return b;
}

// The hash that IMAGESUM prints, of IMAGE.
std::string imageSum(const Bytes& image)
{
    uint16_t h = 0;
    for (uint8_t b : image)
        h = (uint16_t)((h << 1 | h >> 15) + b);
    char text[5];
    snprintf(text, sizeof text, "%04X", h);
    return text;
}

void put16(Bytes& b, size_t at, unsigned v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

// An unpacked program as mkexe writes one: the image, and behind it room
// for the packed copy and a stack of 512 bytes at the top.
Bytes plainProgram(const Bytes& image)
{
    unsigned fileBytes = 32 + (unsigned)image.size();
    unsigned paragraphs = ((unsigned)image.size() + 15) / 16;
    unsigned ss = 2 * paragraphs + 0x80;
    Bytes h(32, 0);
    h[0] = 'M';
    h[1] = 'Z';
    put16(h, 2, fileBytes % 512);
    put16(h, 4, (fileBytes + 511) / 512);
    put16(h, 8, 2);
    put16(h, 10, ss + 0x20 - paragraphs);
    put16(h, 12, 0xFFFF);
    put16(h, 14, ss);
    put16(h, 16, 0x200);
    put16(h, 24, 0x1C);
    return h + image;
}

struct Shape {
    const char* label;
    Bytes tail;  // behind IMAGESUM's code
};

TEST(DosBoxStub, UnpacksEveryShapeAsTheHostDoes)
{
    ASSERT_TRUE(dosboxAvailable());
    const Bytes code = qez::readFile(IMAGESUM_PATH);
    ASSERT_GT(code.size(), 4u);
    const Shape shapes[] = {
        { "nothing", {} },
        { "zeros", Bytes(3000, 0) },
        { "noise", noise(6001, 1) },
        { "calls", calls(4000, 2) },
        { "call_at_end", noise(999, 3) + Bytes{ 0x66, 0xE8, 0x11, 0x22, 0x33, 0x44 } },
        { "call_cut_by_end", noise(999, 4) + Bytes{ 0x66, 0xE8, 0x11, 0x22, 0x33 } },
        { "call_then_cut_call", noise(990, 4) + Bytes{ 0x66, 0xE8, 1, 0, 0, 0, 0x66, 0xE8, 0x11, 0x22, 0x33 } },
        { "pair_at_end", noise(1000, 5) + Bytes{ 0x66, 0xE8 } },
        { "prefix_at_end", noise(1000, 6) + Bytes{ 0x66 } },
        { "calls_to_end", Bytes(500, 0x90) + calls(3001, 7) },
        { "long_far_repeat", noise(9000, 8) + Bytes(7, 0x66) + noise(9000, 8) },
    };
    qeztest::Scratch work;
    std::filesystem::create_directories(work / "c");
    std::string batch;
    std::vector<std::string> sums;
    for (size_t i = 0; i < std::size(shapes); i++) {
        Bytes image = code + shapes[i].tail;
        put16(image, 2, (unsigned)image.size());
        sums.push_back(imageSum(image));
        std::string n = std::to_string(i);
        Bytes plain = plainProgram(image);
        work.write("c/U" + n + ".EXE", std::string(plain.begin(), plain.end()));
        std::string pack = "'" + std::string(PACKEXE_PATH) + "' '" + work / ("c/U" + n + ".EXE") + "' '" +
                           QEZ_DOS_STUB_PATH + "' '" + work / ("c/P" + n + ".EXE") + "' >/dev/null";
        ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
        batch += "U" + n + ".EXE >U" + n + ".TXT\r\nP" + n + ".EXE >P" + n + ".TXT\r\n";
    }
    runSession(work.path(), batch);
    for (size_t i = 0; i < std::size(shapes); i++) {
        SCOPED_TRACE(shapes[i].label);
        std::string n = std::to_string(i);
        EXPECT_EQ(work.read("c/U" + n + ".TXT"), sums[i]) << "unpacked";
        EXPECT_EQ(work.read("c/P" + n + ".TXT"), sums[i]) << "packed";
    }
}

} // namespace
