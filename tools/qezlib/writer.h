// Writing QEZ archives: headers with every field settable, stored, garbled
// and compressed data, the end marker, and the joining of module and
// archive. Shared by qezpack and the tests, which also use it to write
// broken archives.
#pragma once

#include "qezlib/compress.h"
#include "format/qez.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qez {

using Bytes = std::vector<uint8_t>;

using ::HDR_GARBLED;
using ::HDR_SLASH_PATHS;
using ::HDR_SECURED;
using ::HDR_LONGNAME_IN_COMMENT;
using ::FT_BINARY;
using ::FT_TEXT;
using ::FT_DIRECTORY;
using ::HOST_MSDOS;
using ::HOST_UNIX;
using ::HOST_WIN95;

using ::MAX_BASIC_HEADER;

// What the module keeps of a header (format/qez.h): a name and a comment
// each short of its NUL, and a built-in command line short of its two.
enum : size_t {
    MAX_NAME_LENGTH = NAME_SIZE - 1,
    MAX_COMMENT_LENGTH = COMMENT_SIZE - 1,
    MAX_COMMAND_LINE = BUILT_IN_ARGS_SIZE - 2,
};
// A name and a comment at their limits still fit one basic header, so that
// what the writer takes the module reads whole.
static_assert(MIN_FIXED_HEADER + (MAX_NAME_LENGTH + 1) + (MAX_COMMENT_LENGTH + 1) <= MAX_BASIC_HEADER,
              "a header with the longest name and comment is one the module reads");

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
inline uint32_t crc32(const Bytes& b) { return crc32(b.data(), b.size()); }

// DOS date-time from its fields (seconds are halved).
uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second);
// The local-time DOS date-time of a host time.
uint32_t dosDateTimeOf(long long unixTime);
// The UTC DOS date-time of a host time; a time before 1980 or after 2107 is
// clamped to the first or last one and clamped is set.
uint32_t dosDateTimeUtc(long long unixTime, bool* clamped = nullptr);

// XORs data with the key stream of password and modifier; the same call
// scrambles and unscrambles.
Bytes garble(const Bytes& data, const std::string& password, uint8_t modifier);
// The same on a piece of a longer stream that starts at offset in it.
void garbleInPlace(uint8_t* data, size_t size, const std::string& password, uint8_t modifier,
                   uint64_t offset);

// The fields of one header, main or file. Every field is settable; the
// optional ones are worked out from the data when left empty.
struct Header {
    std::string name;
    std::string comment;
    uint8_t archiverVersion = 6;
    uint8_t minVersion = 1;
    uint8_t hostOs = HOST_MSDOS;
    uint8_t flags = 0;
    uint8_t method = 0;
    uint8_t fileType = FT_BINARY;
    uint8_t passwordModifier = 0;
    uint32_t timestamp = 0;
    uint16_t fileMode = 0x20;
    std::optional<uint16_t> entryNamePos;   // default: after the last \ / or :
    std::optional<uint32_t> compressedSize; // default: size of the data written
    std::optional<uint32_t> originalSize;   // default: size of the original
    std::optional<uint32_t> fileCrc;        // default: CRC-32 of the original
    Bytes extraFixed;                        // fixed fields beyond the 28 bytes
    std::optional<uint8_t> firstHeaderSize; // default: 28 + extraFixed
    std::vector<Bytes> extendedHeaders;
    bool badHeaderCrc = false;              // store a wrong header CRC
    std::optional<uint16_t> basicHeaderSize; // override the stored size word
};

// One entry: its header, its original data, and how to store it.
struct Entry {
    Header header;
    Bytes data;                 // the original (extracted) bytes
    std::string password;       // garble with this when not empty
    std::optional<Bytes> raw;   // data bytes to write as they stand
    CompressOptions compression; // for a method other than 0
};

class ArchiveWriter {
public:
    // Bytes before the main header (stray IDs, a gap).
    void prefix(const Bytes& bytes);
    void mainHeader(const Header& h);
    // Writes a file header and its data; answers the stored data bytes.
    Bytes entry(const Entry& e);
    void endMarker();
    void rawBytes(const Bytes& bytes);
    const Bytes& bytes() const { return out_; }

private:
    void header(const Header& h, uint32_t compressedSize, uint32_t originalSize, uint32_t crc);
    Bytes out_;
};

// The basic header bytes (from firstHeaderSize to the comment's NUL).
Bytes basicHeader(const Header& h, uint32_t compressedSize, uint32_t originalSize, uint32_t crc);
// A whole header as it is written: ID, size, basic header, its CRC and the
// extended headers with the closing 0.
Bytes headerBytes(const Header& h, uint32_t compressedSize, uint32_t originalSize, uint32_t crc);

// The encoded data of an entry: stored (method 0) or compressed (any
// other method), then garbled when a password is given.
Bytes encodeData(const Entry& e);

// Reads and writes whole files; throws std::runtime_error on failure.
Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes, bool executable = false);

// module followed by archive: a self-extracting installer.
Bytes joinModule(const Bytes& module, const Bytes& archive);

} // namespace qez
