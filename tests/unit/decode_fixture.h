// Shared set-up for the decompression tests: an entry's data in memory as
// archiveStream, the current header's fields, output captured in memory,
// and fatal ends caught as a step of a run (fatal_catch.h).
#pragma once

#include "archive/archive.h"
#include "decode/decode.h"
#include "driver/driver.h"
#include "run/run.h"
#include "fatal_catch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qeztest {

using ByteVec = std::vector<uint8_t>;

// The entry's data, followed by one byte standing for the next header,
// readable through archiveStream. Sets compressedSize to data's size and
// resets the run state and the header fields the decompression reads.
class EntryData {
public:
    explicit EntryData(const ByteVec& data, uint32_t originalSize = 0)
        : bytes_(data)
    {
        resetCoreState();
        crcInit();
        bytes_.push_back(NEXT_HEADER_BYTE);
        stream_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
        archiveStream = stream_;
        header.compressedSize = (uint32_t)data.size();
        header.originalSize = originalSize;
        header.garbled = false;
        header.fileType = 0;
        header.hostOs = 0;
        header.method = 1;
        header.passwordModifier = 0;
        switches.flag[SW_I] = true;  // the data, not the percent indicator
        bannerPrinted = true;
    }
    ~EntryData()
    {
        fclose(stream_);
        archiveStream = nullptr;
    }
    EntryData(const EntryData&) = delete;
    EntryData& operator=(const EntryData&) = delete;

    // Bytes of the stream consumed so far.
    long consumed() const { return ftell(stream_); }
    static constexpr uint8_t NEXT_HEADER_BYTE = 0x60;

private:
    ByteVec bytes_;
    FILE* stream_;
};

// Captures what outputWrite writes to outputFile while it lives.
class CapturedOutput {
public:
    CapturedOutput()
    {
        stream_ = open_memstream(&buf_, &size_);
        outputFile = stream_;
    }
    ~CapturedOutput()
    {
        outputFile = nullptr;
        fclose(stream_);
        free(buf_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ByteVec bytes()
    {
        fflush(stream_);
        return ByteVec((uint8_t*)buf_, (uint8_t*)buf_ + size_);
    }

private:
    FILE* stream_;
    char* buf_ = nullptr;
    size_t size_ = 0;
};

inline uint32_t crcOf(const ByteVec& data)
{
    runningCrc = 0xFFFFFFFFUL;
    for (size_t i = 0; i < data.size(); i += 0x8000)
        crcUpdate(data.data() + i, (uint16_t)std::min<size_t>(0x8000, data.size() - i));
    return ~runningCrc;
}

} // namespace qeztest
