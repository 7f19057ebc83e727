// Running one entry's data: the progress reports and the writes in the
// order they reach the console and the output file (here one stream), the
// flush at the window's end, the final report and the verdict; and an
// archive file that ends inside compressed data.
#include "decode_fixture.h"
#include "entries/entries.h"
#include "progress/progress.h"
#include "support/bitstream.h"

using namespace qeztest;

namespace {

// One report of the percent indicator against total.
std::string shown(int32_t done, int32_t total)
{
    char text[32];
    snprintf(text, sizeof text, "%4d%%\b\b\b\b\b", (int)(perMille(done, total) / 10));
    return text;
}

std::string chars(const ByteVec& data, size_t from, size_t to)
{
    return std::string(data.begin() + (long)from, data.begin() + (long)to);
}

ByteVec patterned(size_t n)
{
    ByteVec b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)('a' + (i * 7 + i / 97) % 26);
    return b;
}

// Runs the entry with the percent indicator on and the output file going
// where the console goes, unbuffered, so that reports and writes show in
// their true order.
std::string runInOrder(const ByteVec& raw, const ByteVec& data, uint8_t method, bool switchK = false)
{
    EntryData entry(raw, (uint32_t)data.size());
    header.method = method;
    header.fileCrc = crcOf(data);
    switches.flag[SW_I] = false;
    switches.flag[SW_K] = switchK;
    std::string order;
    ConsoleIo console = { [](void* c, const char* b, unsigned n) { static_cast<std::string*>(c)->append(b, n); },
                          [](void*) { return EOF; }, &order };
    cookie_io_functions_t file = {};
    file.write = [](void* c, const char* b, size_t n) -> ssize_t {
        static_cast<std::string*>(c)->append(b, n);
        return (ssize_t)n;
    };
    FILE* out = fopencookie(&order, "w", file);
    setvbuf(out, nullptr, _IONBF, 0);
    setConsole(&console);
    outputFile = out;
    bool finished = runStep([](void*) { runEntryData(); }, nullptr);
    setConsole(nullptr);
    outputFile = nullptr;
    fclose(out);
    switches.flag[SW_K] = false;
    EXPECT_TRUE(finished) << order;
    return order;
}

TEST(EntryData, DecoderReportsEachFullWindowBeforeWritingIt)
{
    for (size_t size : { 26623, 26624, 26625 }) {
        ByteVec data = patterned(size);
        int32_t total = (int32_t)size;
        std::string expected = shown(0, total);
        if (size >= 26624)
            expected += shown(26624, total) + chars(data, 0, 26624);   // flush at the last byte
        if (size != 26624)
            expected += chars(data, size >= 26624 ? 26624 : 0, size);  // the rest, with no report
        expected += shown(total, total) + "OK   \n";
        EXPECT_EQ(runInOrder(encodeData(data), data, 1), expected) << size;
    }
}

TEST(EntryData, FlushInsideAMatchReportsTheWholeMatch)
{
    std::vector<Token> tokens;
    for (size_t i = 0; i < 26620; i++)
        tokens.push_back(literal((uint8_t)('A' + i % 23)));
    tokens.push_back(match(10, 0));   // the window fills after 4 of its bytes
    ByteVec data(tokens.size() - 1 + 10);
    for (size_t i = 0; i < 26620; i++)
        data[i] = (uint8_t)('A' + i % 23);
    for (size_t i = 26620; i < data.size(); i++)
        data[i] = data[26619];
    int32_t total = (int32_t)data.size();
    std::string expected = shown(0, total) + shown(26630, total) + chars(data, 0, 26624) +
                           chars(data, 26624, data.size()) + shown(total, total) + "OK   \n";
    EXPECT_EQ(runInOrder(encodeBlocks({ tokens }), data, 1), expected);
}

TEST(EntryData, StoredCopyReportsAfterEachChunk)
{
    ByteVec data = patterned(26625);
    std::string expected = shown(0, 26625) + chars(data, 0, 26624) + shown(26624, 26625) +
                           chars(data, 26624, 26625) + shown(26625, 26625) + shown(26625, 26625) +
                           "OK   \n";
    EXPECT_EQ(runInOrder(data, data, 0), expected);
}

TEST(EntryData, SwitchKShowsTheSizeBeforeTheFirstReport)
{
    ByteVec data = patterned(300);
    EXPECT_EQ(runInOrder(encodeData(data), data, 7, true),
              "       300 bytes, " + shown(0, 300) + chars(data, 0, 300) + shown(300, 300) + "OK   \n");
}

// The archive file ends inside an entry's compressed data: every byte that
// is missing reads as 0xFF (unscrambled like any other for a garbled
// entry), just as if the file held those bytes.
TEST(EntryData, ArchiveEndingInsideTheDataReadsAsBytesOfAllOnes)
{
    ByteVec data = patterned(60000);
    for (size_t i = 0; i < data.size(); i += 11)
        data[i] = (uint8_t)(i >> 3);
    ByteVec stream = encodeData(data);
    // A garbled entry whose tables come out bad would sit through the real
    // pause: its cut is near the end, where the damage shows in the data.
    struct Cut { bool garbled; size_t at; };
    for (Cut c : { Cut{ false, stream.size() / 3 }, Cut{ false, stream.size() - 300 },
                   Cut{ false, stream.size() - 1 }, Cut{ true, stream.size() - 1 } }) {
        {
            const bool garbled = c.garbled;
            const size_t cut = c.at;
            const uint32_t claimed = (uint32_t)stream.size() + 1000;
            auto runOn = [&](const ByteVec& file) {
                EntryData entry(file, (uint32_t)data.size());
                // The fixture's byte behind the data is part of the file too.
                header.compressedSize = claimed;
                header.garbled = garbled;
                header.passwordModifier = 0x5A;
                switches.password = "Key";
                CapturedOutput output;
                runningCrc = 0xFFFFFFFFUL;
                garbleRestart();
                Outcome o = runCatchingFatal([] { decodeEntry(); });
                switches.password = "";
                return std::make_tuple(o.fatal, o.out, output.bytes(), ~runningCrc);
            };
            ByteVec shortFile(stream.begin(), stream.begin() + (long)cut);
            // The same bytes, with the missing ones present as 0xFF: the
            // fixture's next-header byte comes first in both.
            ByteVec fullFile = shortFile;
            fullFile.push_back(EntryData::NEXT_HEADER_BYTE);
            fullFile.resize(claimed, 0xFF);
            if (garbled) {
                // The bytes present are scrambled; the missing ones are
                // 0xFF before their keys are applied, in both files.
                for (size_t i = 0; i < cut; i++) {
                    uint8_t key = (uint8_t)(0x5A + "Key"[i % 3]);
                    shortFile[i] ^= key;
                    fullFile[i] ^= key;
                }
            }
            auto a = runOn(shortFile);
            auto b = runOn(fullFile);
            EXPECT_EQ(a, b) << "garbled " << garbled << " cut " << cut;
        }
    }
}

} // namespace
