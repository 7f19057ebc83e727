// The fuzz input and how it becomes an archive; shared by the harness and
// the seed generator.
//
//   byte 0        options: bit 0 switch G with the password "Fuzz!", bit 1
//                 switch K, bit 2 the long-name calls are in use, bit 3
//                 switch J; the extraction target also reads bit 4
//                 command E (base names) instead of X, bit 5 switch N,
//                 bit 6 switch U, bit 7 the verbose listing
//   then records  u16 basic header size (little-endian; 0 ends the input),
//                 that many basic header bytes (the first record is the
//                 main header), then for file headers the data bytes: as
//                 many as the header's compressedSize says, or what is left
//
// The harness writes each record as the header ID, the size, the basic header, its
// correct CRC-32 and an empty extended-header list, so that mutations reach
// past the header check; the end marker closes the archive. A file header's
// originalSize is cut to MAX_ORIGINAL first, so that no input spends its
// time producing megabytes (the cut of such runs is a unit-tested path).
#pragma once

#include "format/qez.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qezfuzz {

enum : uint8_t { OPT_PASSWORD = 1, OPT_K = 2, OPT_LONG_NAMES = 4, OPT_J = 8, OPT_BASE_NAMES = 0x10,
                 OPT_ONLY_NEW = 0x20, OPT_UPDATE = 0x40, OPT_VERBOSE = 0x80 };

inline const char* PASSWORD = "Fuzz!";
enum : uint32_t { MAX_ORIGINAL = 256 * 1024 };

inline uint32_t crc32(const uint8_t* p, size_t n)
{
    uint32_t c = CRC_PRESET;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

inline std::vector<uint8_t> archiveOfInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    size_t pos = 1;
    bool first = true;
    while (pos + 2 <= size) {
        size_t basic = data[pos] | data[pos + 1] << 8;
        pos += 2;
        if (basic == 0)
            break;
        if (basic > size - pos)
            basic = size - pos;
        out.insert(out.end(), { HEADER_ID_FIRST, HEADER_ID_SECOND, (uint8_t)basic, (uint8_t)(basic >> 8) });
        std::vector<uint8_t> h(data + pos, data + pos + basic);
        if (!first && basic >= 20) {
            uint32_t original = h[16] | h[17] << 8 | h[18] << 16 | (uint32_t)h[19] << 24;
            if (original > MAX_ORIGINAL)
                for (int i = 0; i < 4; i++)
                    h[16 + i] = (uint8_t)(MAX_ORIGINAL >> (8 * i));
        }
        out.insert(out.end(), h.begin(), h.end());
        uint32_t crc = crc32(h.data(), h.size());
        for (int i = 0; i < 4; i++)
            out.push_back((uint8_t)(crc >> (8 * i)));
        out.insert(out.end(), { 0, 0 });
        size_t dataBytes = 0;
        if (!first && basic >= 16) {
            const uint8_t* h = data + pos;
            dataBytes = h[12] | h[13] << 8 | h[14] << 16 | (size_t)h[15] << 24;
        }
        pos += basic;
        if (dataBytes > size - pos)
            dataBytes = size - pos;
        out.insert(out.end(), data + pos, data + pos + dataBytes);
        pos += dataBytes;
        first = false;
    }
    out.insert(out.end(), { HEADER_ID_FIRST, HEADER_ID_SECOND, 0, 0 });
    return out;
}

// The module's file for an input: a DOS load image that ends at once, then
// the archive. Kept in one buffer that each call refills.
inline const std::vector<uint8_t>& fileOfInput(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> file;
    file.assign({ 'M', 'Z', 0, 0, 0, 0 });
    std::vector<uint8_t> archive = archiveOfInput(data, size);
    file.insert(file.end(), archive.begin(), archive.end());
    return file;
}

} // namespace qezfuzz
