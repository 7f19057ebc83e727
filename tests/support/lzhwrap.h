// A minimal LZH archive (level-0 headers) around raw compressed streams,
// so that LZH tools can check our streams as "-lh7-" data. Used by the
// tests and the benches only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qez {

struct LzhMember {
    std::string name;               // at most 255 bytes
    std::vector<uint8_t> original;  // for the size and the CRC-16
    std::vector<uint8_t> stream;    // the compressed data as it stands
    std::string method = "-lh7-";
};

// CRC-16 of LZH archives (polynomial 0xA001, reflected, preset 0).
uint16_t crc16(const uint8_t* data, size_t size);

std::vector<uint8_t> lzhArchive(const std::vector<LzhMember>& members);

} // namespace qez
