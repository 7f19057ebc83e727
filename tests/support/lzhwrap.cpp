// Level-0 LZH headers: size and checksum bytes, method, sizes, DOS time,
// attribute, level, name and CRC-16; the archive ends with a 0 byte.
#include "support/lzhwrap.h"

#include <stdexcept>

namespace qez {

// Wraps compressed streams in a byte vector laid out as an LZH archive. For each member lzhArchive
// fills a separate header buffer through put16 and put32, which store the low byte first, and adds
// crc16 of the uncompressed data. Size and checksum go in front last, since they depend on the
// finished header.
uint16_t crc16(const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

static void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

static void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::vector<uint8_t> lzhArchive(const std::vector<LzhMember>& members)
{
    std::vector<uint8_t> out;
    for (const LzhMember& m : members) {
        if (m.name.size() > 255 || m.method.size() != 5)
            throw std::invalid_argument("LZH member name or method");
        std::vector<uint8_t> h;
        h.insert(h.end(), m.method.begin(), m.method.end());
        put32(h, (uint32_t)m.stream.size());
        put32(h, (uint32_t)m.original.size());
        put32(h, (uint32_t)((45u << 25) | (1u << 21) | (1u << 16)));  // 2025-01-01 00:00
        h.push_back(0x20);  // archive attribute
        h.push_back(0);     // header level
        h.push_back((uint8_t)m.name.size());
        h.insert(h.end(), m.name.begin(), m.name.end());
        put16(h, crc16(m.original.data(), m.original.size()));
        // The fixed fields take 22 bytes and the size must fit one byte, so a name of 233 bytes
        // still passes and one of 234 throws.
        if (h.size() > 255)
            throw std::invalid_argument("LZH header too long");
        // The checksum is the byte sum modulo 256, without the size and checksum bytes themselves.
        uint8_t sum = 0;
        for (uint8_t c : h)
            sum = (uint8_t)(sum + c);
        out.push_back((uint8_t)h.size());
        out.push_back(sum);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), m.stream.begin(), m.stream.end());
    }
    // A zero where the next header's size would stand ends the archive; without members it is the
    // only byte.
    out.push_back(0);
    return out;
}

} // namespace qez
