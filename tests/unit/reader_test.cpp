// The header reader over archives in memory: clean-up of names and
// comments, long-name exchange, extended headers, and every malformed
// header with its fatal message.
#include "fatal_catch.h"
#include "archive/archive.h"
#include "driver/driver.h"
#include "run/run.h"
#include "fs/fs.h"
#include "qezlib/writer.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// The tests reach the reader through globals: archiveStream is its input, and header and the
// archive flags are its results. SetUp resets that state, so a test that needs a flag a main
// header would have set assigns it itself before calling readHeader.
class Reader : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetCoreState();
        crcInit();
        bannerPrinted = true;  // fatal messages without the banner
    }
    void TearDown() override
    {
        // fclose must not be given a null pointer, and clearing the pointer afterwards keeps a
        // later TearDown from closing the same stream twice.
        if (archiveStream)
            fclose(archiveStream);
        archiveStream = nullptr;
    }
    void open(const qez::Bytes& bytes)
    {
        archiveStream = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), archiveStream);
        // The write leaves the position at the end of the file; readHeader reads from the current
        // position, so it has to go back to the start.
        rewind(archiveStream);
    }
    // The bytes of one file header (and its data) as the writer makes it.
    static qez::Bytes fileHeader(const qez::Header& h, const std::string& data = "")
    {
        qez::ArchiveWriter w;
        qez::Entry e;
        e.header = h;
        e.data.assign(data.begin(), data.end());
        w.entry(e);
        return w.bytes();
    }
    // Runs f; answers the fatal message it printed, or "" when it returned.
    static std::string fatalOf(const std::function<void()>& f)
    {
        // Output of a call that returned is dropped, so comparing with "" checks that nothing
        // fatal happened, not that nothing was printed.
        qeztest::Outcome o = qeztest::runCatchingFatal(f);
        return o.fatal ? o.out : "";
    }
};

TEST_F(Reader, LongNameAndCommentAreCut)
{
    qez::Header h;
    // Both strings still fit one basic header: 28 fixed bytes, 601 for the name and 1901 for the
    // comment make 2530, below the limit of 2600. So the name is cut to 511 characters instead of
    // the header being refused.
    h.name = std::string(600, 'N');
    h.comment = std::string(1900, 'C');
    open(fileHeader(h));
    ASSERT_TRUE(readHeader(false));
    EXPECT_EQ(strlen(header.name), 511u);
    EXPECT_EQ(strlen(header.comment), 1900u);

    // The name has to shrink before the comment grows: 28 + 601 + 2501 would be 3130 bytes and
    // fatal, while 28 + 2 + 2501 is 2531 and reaches the cut at 2047.
    h.name = "X";
    h.comment = std::string(2500, 'C');
    open(fileHeader(h));
    ASSERT_TRUE(readHeader(false));
    EXPECT_EQ(strlen(header.comment), 2047u);
}

TEST_F(Reader, UnixNameGetsBackslashesAndLosesBitSeven)
{
    qez::Header h;
    h.hostOs = qez::HOST_UNIX;
    h.flags = qez::HDR_SLASH_PATHS;
    // 0xE5 without bit 7 is 0x65, 'e', and the 0xC3 of the comment becomes 0x43, 'C'. The real
    // base name starts at 4, so the stored position 2 shows up as the odd base name "r\file" if it
    // is kept.
    h.name = "dir/fil\xE5";
    h.comment = "\xC3omment";
    h.entryNamePos = 2;  // stored values stand for other hosts
    open(fileHeader(h));
    ASSERT_TRUE(readHeader(false));
    EXPECT_STREQ(header.name, "dir\\file");
    EXPECT_STREQ(header.comment, "Comment");
    EXPECT_EQ(header.entryNamePos, 2);
    EXPECT_STREQ(header.baseName, "r\\file");
}

TEST_F(Reader, NativeNameKeepsItsBitsAndGetsItsBasePosition)
{
    for (uint8_t host : { qez::HOST_MSDOS, qez::HOST_WIN95 }) {
        qez::Header h;
        h.hostOs = host;
        h.name = "A\\B\\C\xE9.TXT";
        // A deliberately wrong stored position: for these hosts the reader works it out from the
        // name, and the last backslash of "A\B\C" is at index 3, which gives 4.
        h.entryNamePos = 0;
        h.flags = 0xC0;  // main-header-only bits change nothing in a file header
        open(fileHeader(h));
        ASSERT_TRUE(readHeader(false));
        EXPECT_EQ(header.entryNamePos, 4);
        EXPECT_STREQ(header.baseName, "C\xE9.TXT");
        EXPECT_FALSE(archiveSecured);
    }
}

TEST_F(Reader, LongNameInCommentIsExchangedOnlyWithLongNames)
{
    qez::Header h;
    h.name = "LONGFI~1.TXT";
    h.comment = "Long file name.txt";
    for (bool inUse : { true, false }) {
        // Normally a main header sets this flag; no main header is read here. The exchange needs
        // both flags, so the second round, with longNamesInUse false, must leave name and comment
        // as stored.
        longNameInComment = true;
        longNamesInUse = inUse;
        open(fileHeader(h));
        ASSERT_TRUE(readHeader(false));
        EXPECT_STREQ(header.name, inUse ? "Long file name.txt" : "LONGFI~1.TXT");
        EXPECT_STREQ(header.comment, inUse ? "LONGFI~1.TXT" : "Long file name.txt");
    }
}

TEST_F(Reader, EntryWithoutLongNameKeepsItsStoredName)
{
    // Whatever the host: a UNIX entry keeps its stored base position too.
    for (uint8_t host : { qez::HOST_MSDOS, qez::HOST_WIN95, qez::HOST_UNIX }) {
        qez::Header h;
        h.hostOs = host;
        h.name = "DOCS\\SHORT.TXT";
        // With an empty comment there is nothing to exchange, even though both flags are on; an
        // exchange would leave the entry without a name. Position 5 is just behind "DOCS\", so the
        // stored and the computed base position agree for all three hosts.
        h.comment = "";
        h.entryNamePos = 5;
        longNameInComment = true;
        longNamesInUse = true;
        open(fileHeader(h));
        ASSERT_TRUE(readHeader(false));
        EXPECT_STREQ(header.name, "DOCS\\SHORT.TXT") << int(host);
        EXPECT_STREQ(header.comment, "") << int(host);
        EXPECT_STREQ(header.baseName, "SHORT.TXT") << int(host);
    }
}

TEST_F(Reader, MainHeaderFactsAreKept)
{
    qez::Header h;
    h.flags = qez::HDR_SECURED | qez::HDR_LONGNAME_IN_COMMENT;
    // In a main header the reader takes this field as the envelope position, not as a CRC of data.
    h.fileCrc = 0x12345678;
    open(fileHeader(h));
    ASSERT_TRUE(readHeader(true));
    EXPECT_TRUE(archiveSecured);
    EXPECT_EQ(envelopePosition, 0x12345678u);
    EXPECT_TRUE(longNameInComment);
    // Puts the global back, since other tests expect an archive that is not secured.
    archiveSecured = false;
}

TEST_F(Reader, ExtendedHeadersArePassedOver)
{
    qez::Header h;
    h.name = "A";
    // Three headers in a row, one of them longer than 255 bytes so that its size needs both size
    // bytes. The last is filled with 0x60, the first byte of a header ID, which must be skipped
    // like any other content.
    h.extendedHeaders = { qez::Bytes(1, 0xAA), qez::Bytes(300, 0xBB), qez::Bytes(7, 0x60) };
    open(fileHeader(h, "DATA"));
    ASSERT_TRUE(readHeader(false));
    // The fifth byte stays zero and ends the string for the comparison. Reading "DATA" straight
    // from the stream proves that readHeader stopped exactly behind the last extended header.
    char data[5] = {};
    ASSERT_EQ(fread(data, 1, 4, archiveStream), 4u);
    EXPECT_STREQ(data, "DATA");
}

TEST_F(Reader, EndMarkerAnswersFalse)
{
    // The header ID followed by a basic header size of 0, which is a normal end and not an error.
    open({ 0x60, 0xEA, 0x00, 0x00 });
    EXPECT_FALSE(readHeader(false));
}

TEST_F(Reader, SizeLimit2600)
{
    qez::Header h;
    h.name = "A";
    // The 3 are the name "A", its NUL and the NUL of the comment, so the comment has 2569
    // characters. One more makes 2601 bytes, which is fatal.
    h.comment = std::string(2600 - 28 - 3, 'c');  // basic header of exactly 2600
    open(fileHeader(h));
    EXPECT_EQ(fatalOf([] { readHeader(false); }), "");
    h.comment += 'c';
    open(fileHeader(h));
    EXPECT_EQ(fatalOf([] { readHeader(false); }), "\nBad archive header\n");
}

// Malformed headers, one per row: what is wrong, and the message.
TEST_F(Reader, MalformedHeaders)
{
    // Wraps a raw basic header in the ID, its size (low byte first), a matching CRC and an
    // extended size of 0. Because the CRC is right, a row built this way can fail only on the
    // contents of the header.
    auto withBytes = [](const qez::Bytes& basic) {
        qez::Bytes b = { 0x60, 0xEA, (uint8_t)basic.size(), (uint8_t)(basic.size() >> 8) };
        b.insert(b.end(), basic.begin(), basic.end());
        uint32_t crc = qez::crc32(basic);
        for (int i = 0; i < 4; i++)
            b.push_back((uint8_t)(crc >> (8 * i)));
        b.push_back(0);
        b.push_back(0);
        return b;
    };
    qez::Header plain;
    plain.name = "NAME";
    plain.comment = "COMMENT";
    qez::Bytes basic = qez::basicHeader(plain, 0, 0, 0);

    qez::Header badCrc = plain;
    badCrc.badHeaderCrc = true;
    qez::Header bigFirst = plain;
    // Far more than the 41 bytes the basic header really has: 28 fixed, 5 for the name and 8 for
    // the comment, NULs included.
    bigFirst.firstHeaderSize = 250;
    qez::Header unixPos = plain;
    // The host matters: for MS-DOS and Windows 95 the reader replaces the stored position, so a
    // bad one would go unnoticed. Here 5 lies behind the NUL at index 4 of "NAME".
    unixPos.hostOs = qez::HOST_UNIX;
    unixPos.entryNamePos = 5;

    qez::Bytes whole = fileHeader(plain);
    qez::Bytes noCommentNul(basic.begin(), basic.end() - 1);
    // Ends right after the last letter of "NAME", 32 bytes in all, so no NUL follows within the
    // header.
    qez::Bytes noNameNul(basic.begin(), basic.begin() + 28 + 4);

    struct Row {
        const char* what;
        qez::Bytes bytes;
        const char* message;
    } rows[] = {
        { "wrong ID", { 0x61, 0xEA, 4, 0 }, "\nBad archive header\n" },
        { "header CRC", fileHeader(badCrc), "\nHeader data error\n" },
        { "shorter than the fixed fields", withBytes(qez::Bytes(basic.begin(), basic.begin() + 27)),
          "\nBad archive header\n" },
        { "firstHeaderSize beyond the header", fileHeader(bigFirst), "\nBad archive header\n" },
        { "name without NUL", withBytes(noNameNul), "\nBad archive header\n" },
        { "comment without NUL", withBytes(noCommentNul), "\nBad archive header\n" },
        { "entryNamePos beyond the name", fileHeader(unixPos), "\nBad archive header\n" },
        { "cut inside the CRC", qez::Bytes(whole.begin(), whole.begin() + 45),
          "\nCan't read file!  Damaged file?\n" },
        { "cut inside the extended size", qez::Bytes(whole.begin(), whole.end() - 1),
          "\nCan't read file!  Damaged file?\n" },
    };
    for (const Row& row : rows) {
        open(row.bytes);
        EXPECT_EQ(fatalOf([] { readHeader(false); }), row.message) << row.what;
    }
}

// The end of the module's load image, from its own headers: an MZ file's
// page counts, an ELF file's furthest program segment, section (NOBITS
// ones hold no bytes) or section-header table; 0 for a bare archive.
struct ElfPart {
    uint32_t type, offset, size;  // type: sections only
};

// An ELF file of either class with the given program and section headers
// (entries of the standard sizes unless given), zeros elsewhere, cut to
// length bytes when length is not 0. Headers of entry size 0 overlap: the
// last one stands.
static qez::Bytes elfFile(bool wide, uint32_t phOff, const std::vector<ElfPart>& programs,
                          uint32_t shOff, const std::vector<ElfPart>& sections,
                          int phSize = -1, int shSize = -1, size_t length = 0)
{
    // Only a negative size means the standard one; 0 is a real value that puts all entries of a
    // table at the same offset.
    if (phSize < 0)
        phSize = wide ? 56 : 32;
    if (shSize < 0)
        shSize = wide ? 64 : 40;
    // put does not check bounds, so every offset and table given by a caller must fit into this
    // buffer. A shorter length is applied only at the end, when everything has been written.
    qez::Bytes b(std::max<size_t>(0x4000, length), 0);
    auto put = [&b](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; i++)
            b[at + i] = (uint8_t)(v >> (8 * i));
    };
    int word = wide ? 8 : 4;
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = wide ? 2 : 1;
    put(wide ? 0x20 : 0x1C, phOff, word);
    put(wide ? 0x28 : 0x20, shOff, word);
    // Four 16-bit fields follow one another here: entry size and count of the program headers,
    // then the same for the section headers.
    size_t counts = wide ? 0x36 : 0x2A;
    put(counts, phSize, 2);
    put(counts + 2, programs.size(), 2);
    put(counts + 4, shSize, 2);
    put(counts + 6, sections.size(), 2);
    for (size_t i = 0; i < programs.size(); i++) {
        size_t at = phOff + i * phSize;
        // Only offset and size in the file are filled in; the type of a program part is not
        // written.
        put(at + (wide ? 8 : 4), programs[i].offset, word);
        put(at + (wide ? 32 : 16), programs[i].size, word);
    }
    for (size_t i = 0; i < sections.size(); i++) {
        size_t at = shOff + i * shSize;
        put(at + 4, sections[i].type, 4);
        put(at + (wide ? 24 : 16), sections[i].offset, word);
        put(at + (wide ? 32 : 20), sections[i].size, word);
    }
    if (length)
        b.resize(length);
    return b;
}

TEST_F(Reader, LoadImageEnd)
{
    // The segments end at 0x300 and 0x1200, the sections at 0x1300 and 0x2500. The NOBITS one
    // (type 8) would reach 0xA300 if it were counted.
    const std::vector<ElfPart> programs = { { 0, 0, 0x300 }, { 0, 0x1000, 0x200 } };
    const std::vector<ElfPart> sections = {
        { 1, 0x1200, 0x100 }, { 8, 0x1300, 0x9000 }, { 1, 0x2100, 0x400 } };
    qez::Bytes mz(600, 0);
    // Three pages of 512 bytes with 100 used in the last give 1124, more than the 600 bytes of the
    // file: the end comes from the header fields, not from the file size. A last-page count of 0
    // means a full page, so 1536.
    mz[0] = 'M', mz[1] = 'Z', mz[2] = 100, mz[4] = 3;
    qez::Bytes mzFullPages = mz;
    mzFullPages[2] = 0;

    struct Row {
        const char* what;
        qez::Bytes bytes;
        uint32_t end;
    } rows[] = {
        { "MZ, last page partly used", mz, 2 * 512 + 100 },
        { "MZ, last page full", mzFullPages, 3 * 512 },
        { "bare archive", { 0x60, 0xEA, 0, 0 }, 0 },
        { "ELF64, a section furthest, NOBITS passed over", elfFile(true, 64, programs, 0x2000, sections),
          0x2500 },
        { "ELF32, the same", elfFile(false, 52, programs, 0x2000, sections), 0x2500 },
        { "ELF64, the section-header table furthest",
          elfFile(true, 64, programs, 0x3000, { { 1, 0x1200, 0x100 } }), 0x3000 + 64 },
        // Program headers behind the section headers, each at the same
        // offset (an entry size of 0), the last segment furthest.
        { "ELF64, headers out of order and overlapping",
          elfFile(true, 0x3000, { { 0, 0x100, 0x100 }, { 0, 0x3800, 0x100 } }, 0x2000, sections, 0),
          0x3900 },
        { "ELF64, headers of a larger entry size",
          elfFile(true, 64, programs, 0x2000, sections, 0x200, 0x100), 0x2500 },
    };
    for (Row& row : rows) {
        open(row.bytes);
        uint32_t end = 0;
        // end stays 0 after a fatal exit, which would match the bare archive row; the empty
        // message tells the two apart.
        EXPECT_EQ(fatalOf([&end] { end = loadImageEnd(); }), "") << row.what;
        EXPECT_EQ(end, row.end) << row.what;
    }

    // Section headers that the file does not hold.
    open(elfFile(true, 64, programs, 0x2000, sections, -1, -1, 0x2000 + 64 + 10));
    // The file stops 10 bytes into the second of three section headers.
    EXPECT_EQ(fatalOf([] { loadImageEnd(); }), "\nCan't read file!  Damaged file?\n");
}

} // namespace
