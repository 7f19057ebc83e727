// Output sink, key stream and stored copy: the CRC over the data as read,
// bit 7 stripped from text of other hosts, chunks of 26,624 bytes, and the
// key stream restarting per entry.
#include "decode_fixture.h"
#include "qezlib/writer.h"

using namespace qeztest;

namespace {

TEST(GarbleStream, KeyIsModifierPlusCharacterAndCycles)
{
    header.passwordModifier = 0xC8;
    switches.password = "xyz";
    garbleRestart();
    // 0xC8 + 0x78 is 0x140, and the key keeps only the low byte, 0x40. The fourth key is that of
    // 'x' again, as the password has three characters.
    EXPECT_EQ(garbleNextKey(), (uint8_t)(0xC8 + 'x'));
    EXPECT_EQ(garbleNextKey(), (uint8_t)(0xC8 + 'y'));
    EXPECT_EQ(garbleNextKey(), (uint8_t)(0xC8 + 'z'));
    EXPECT_EQ(garbleNextKey(), (uint8_t)(0xC8 + 'x'));
    // The next key would now be that of 'y', so getting 'x' again shows that the restart took
    // effect.
    garbleRestart();
    EXPECT_EQ(garbleNextKey(), (uint8_t)(0xC8 + 'x'));
    switches.password = "";
}

TEST(OutputSink, TextFromOtherHostsLosesBitSevenAfterTheCrc)
{
    ByteVec data = { 'a', 0xE9, '\n', 0x80 };
    struct Case { uint8_t hostOs; uint16_t fileType; ByteVec written; };
    for (const Case& c : { Case{ 0, 1, data }, Case{ 10, 1, { 'a', 0x69, '\n', 0x00 } },
                           Case{ 2, 1, { 'a', 0x69, '\n', 0x00 } }, Case{ 2, 0, data } }) {
        EntryData entry({});
        header.hostOs = c.hostOs;
        header.fileType = c.fileType;
        CapturedOutput out;
        runningCrc = 0xFFFFFFFFUL;
        outputWrite(data.data(), (uint16_t)data.size());
        // The CRC runs from all ones and is complemented at the end; it must cover 0xE9 and 0x80
        // as given, even where 0x69 and 0x00 are written.
        EXPECT_EQ(~runningCrc, crcOf(data));
        EXPECT_EQ(out.bytes(), c.written) << "host " << (int)c.hostOs << " type " << c.fileType;
    }
}

TEST(StoredCopy, MovesExactlyTheDataInChunksAndLeavesTheNextHeader)
{
    // No chunk, exactly one, one byte into a second, and three: 60000 is 2 * 26624 + 6752.
    for (size_t size : { 0, 1, 26624, 26625, 60000 }) {
        ByteVec data(size);
        for (size_t i = 0; i < size; i++)
            data[i] = (uint8_t)(i * 7 + i / 251);
        EntryData entry(data);
        CapturedOutput out;
        runningCrc = 0xFFFFFFFFUL;
        copyStored();
        EXPECT_EQ(out.bytes(), data) << size;
        EXPECT_EQ(~runningCrc, crcOf(data));
        EXPECT_EQ(header.compressedSize, 0u);
        EXPECT_EQ(entry.consumed(), (long)size);
    }
}

TEST(StoredCopy, GarbledDataIsUnscrambledAcrossChunks)
{
    // 26624 leaves 4 when divided by the 5 password characters, so the second chunk must go on
    // with '!' and not start the password again.
    ByteVec plain(30000);
    for (size_t i = 0; i < plain.size(); i++)
        plain[i] = (uint8_t)(i ^ (i >> 8));
    ByteVec coded = qez::garble(plain, "pass!", 0x9C);
    EntryData entry(coded);
    header.garbled = true;
    header.passwordModifier = 0x9C;
    switches.password = "pass!";
    CapturedOutput out;
    garbleRestart();
    copyStored();
    EXPECT_EQ(out.bytes(), plain);
}

TEST(StoredCopy, ShortArchiveIsFatal)
{
    EntryData entry({ 1, 2, 3 });
    // Set after entry is built, so that it overrides the size belonging to the three bytes.
    header.compressedSize = 10;   // more than the file holds
    Outcome o = runCatchingFatal([] { copyStored(); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.out, "\nCan't read file!  Damaged file?\n");
}

} // namespace

namespace {

TEST(OutputSink, FailedWritesEndTheRunOnBothPaths)
{
    // A device that takes no byte: the text path fails on its first
    // single-character write, the binary path on its block write.
    for (uint16_t fileType : { 0, 1 }) {
        EntryData entry({});
        header.fileType = fileType;
        header.hostOs = 2;
        FILE* full = fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        // Without a buffer the device's error appears at the write itself and not at a later
        // flush.
        setvbuf(full, nullptr, _IONBF, 0);
        static const uint8_t bytes[3] = { 'a', 0xC1, '\n' };
        Outcome o = runCatchingFatal([full] {
            outputFile = full;
            outputWrite(bytes, 3);
        });
        // Cleared before the close so that the global never points to a closed file.
        outputFile = nullptr;
        fclose(full);
        EXPECT_TRUE(o.fatal) << fileType;
        EXPECT_EQ(o.out, "\nCan't write file!  Disk full?\n") << fileType;
    }
}

} // namespace
