// The header reader over archives in memory: clean-up of names and
// comments, long-name exchange, extended headers, and every malformed
// header with its fatal message.
#include "fatal_catch.h"
#include "archive/archive.h"
#include "driver/driver.h"
#include "run/run.h"
#include "fs/fs.h"
#include "qezlib/writer.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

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
        if (archiveStream)
            fclose(archiveStream);
        archiveStream = nullptr;
    }
    void open(const qez::Bytes& bytes)
    {
        archiveStream = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), archiveStream);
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
        qeztest::Outcome o = qeztest::runCatchingFatal(f);
        return o.fatal ? o.out : "";
    }
};

TEST_F(Reader, LongNameAndCommentAreCut)
{
    qez::Header h;
    h.name = std::string(600, 'N');
    h.comment = std::string(1900, 'C');
    open(fileHeader(h));
    ASSERT_TRUE(readHeader(false));
    EXPECT_EQ(strlen(header.name), 511u);
    EXPECT_EQ(strlen(header.comment), 1900u);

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
    h.fileCrc = 0x12345678;
    open(fileHeader(h));
    ASSERT_TRUE(readHeader(true));
    EXPECT_TRUE(archiveSecured);
    EXPECT_EQ(envelopePosition, 0x12345678u);
    EXPECT_TRUE(longNameInComment);
    archiveSecured = false;
}

TEST_F(Reader, ExtendedHeadersArePassedOver)
{
    qez::Header h;
    h.name = "A";
    h.extendedHeaders = { qez::Bytes(1, 0xAA), qez::Bytes(300, 0xBB), qez::Bytes(7, 0x60) };
    open(fileHeader(h, "DATA"));
    ASSERT_TRUE(readHeader(false));
    char data[5] = {};
    ASSERT_EQ(fread(data, 1, 4, archiveStream), 4u);
    EXPECT_STREQ(data, "DATA");
}

TEST_F(Reader, EndMarkerAnswersFalse)
{
    open({ 0x60, 0xEA, 0x00, 0x00 });
    EXPECT_FALSE(readHeader(false));
}

TEST_F(Reader, SizeLimit2600)
{
    qez::Header h;
    h.name = "A";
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
    bigFirst.firstHeaderSize = 250;
    qez::Header unixPos = plain;
    unixPos.hostOs = qez::HOST_UNIX;
    unixPos.entryNamePos = 5;

    qez::Bytes whole = fileHeader(plain);
    qez::Bytes noCommentNul(basic.begin(), basic.end() - 1);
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

} // namespace
