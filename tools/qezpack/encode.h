// One entry's data as it is stored: read from its file in pieces, text line
// ends made LF, compressed (or stored when that would not be smaller),
// garbled, and kept in a bounded buffer that spills to a temporary file.
#pragma once

#include "qezpack/inputs.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qezpack {

// Bytes kept in memory before a buffer spills to a file.
constexpr size_t SPILL_MEMORY = 1 << 20;
// The module copies and decodes sizes as signed 32-bit numbers.
constexpr uint64_t SIZE_LIMIT = 0x7FFFFFFF;
// No compressed stream is shorter: a file this small is stored untried.
constexpr uint64_t MIN_STREAM = 7;

class SpillBuffer {
public:
    explicit SpillBuffer(std::string dir = ".") : dir_(std::move(dir)) {}
    ~SpillBuffer();
    SpillBuffer(SpillBuffer&& other) noexcept;
    SpillBuffer& operator=(SpillBuffer&&) = delete;
    SpillBuffer(const SpillBuffer&) = delete;

    void append(const uint8_t* data, size_t size);
    void clear();
    uint64_t size() const { return size_; }
    // Writes everything to fd, which what names in a failure.
    void copyTo(int fd, const std::string& what) const;

private:
    std::string dir_;
    std::vector<uint8_t> memory_;
    int file_ = -1;
    uint64_t size_ = 0;
};

struct EncodeSettings {
    int method = -1;        // -1: compressed unless not smaller; 0 stored; else that value
    int level = 9;
    int threads = 1;        // threads for one large file
    std::string password;
    uint8_t modifier = 0;
    bool text = false;
    std::string spillDir = ".";
    std::atomic<uint64_t>* bytesRead = nullptr;  // raised as files are read, for progress
};

struct Encoded {
    std::string error;      // the failure's message when the entry cannot be stored
    uint8_t method = 0;
    uint8_t fileType = 0;
    uint32_t crc = 0;
    uint64_t originalSize = 0;
    SpillBuffer data;
    explicit Encoded(const std::string& dir) : data(dir) {}
};

// The file type an input is stored with: FT_DIRECTORY, or FT_TEXT when
// text is set and the file is 7-bit text, else FT_BINARY. Reads the file
// as encodeEntry does; a file changed since the walk is a Failure.
uint8_t storedFileType(const Input& input, bool text);

// Thread-safe: every call has its own state. A failure comes back in
// error, to be thrown on the writing thread.
Encoded encodeEntry(const Input& input, const EncodeSettings& settings);

} // namespace qezpack
