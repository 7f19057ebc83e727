// QEZ archive writer: headers, data, garbling, end marker, module joining.
#include "qezlib/writer.h"
#include "qezlib/compress.h"

#include <ctime>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace qez {

// Builds an archive in memory as one growing byte vector, with multi-byte numbers low byte first.
// An entry's data is encoded before its header is written, because the header comes first in the
// output yet holds the encoded size; the CRC-32 and the original size come from the plain bytes.
// The writer appends in the order of the calls, so main header, entries and end marker must be
// asked for in that order.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc)
{
    struct Table {
        uint32_t entry[256];
        Table()
        {
            for (uint32_t i = 0; i < 256; i++) {
                uint32_t c = i;
                for (int k = 0; k < 8; k++)
                    c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
                entry[i] = c;
            }
        }
    };
    static const Table table;  // built once, also when threads race to it
    // This inversion undoes the one at the return, so passing the last result as crc carries the
    // sum on over the next piece.
    crc = ~crc;
    for (size_t i = 0; i < size; i++)
        crc = table.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // The year has seven bits, hence 1980 to 2107, and callers must keep to that range. The first
    // of January 1980 at midnight packs to 0x00210000; 59 seconds are kept as 29 units of two.
    return (uint32_t)(year - 1980) << 25 | (uint32_t)month << 21 | (uint32_t)day << 16 |
           (uint32_t)hour << 11 | (uint32_t)minute << 5 | (uint32_t)(second / 2);
}

uint32_t dosDateTimeOf(long long unixTime)
{
    time_t t = (time_t)unixTime;
    struct tm tm;
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    // Clamped, since an earlier year would make the year field negative.
    if (year < 1980)
        return dosDateTime(1980, 1, 1, 0, 0, 0);
    if (year > 2107)
        return dosDateTime(2107, 12, 31, 23, 59, 58);
    return dosDateTime(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

uint32_t dosDateTimeUtc(long long unixTime, bool* clamped)
{
    time_t t = (time_t)unixTime;
    struct tm tm;
    // gmtime_r fails when the year does not fit its field. tm is then not read: the sign of the
    // time picks a year beyond one end of the range, and the clamping below does the rest.
    bool outside = gmtime_r(&t, &tm) == nullptr;
    int year = outside ? (unixTime < 0 ? 0 : 9999) : tm.tm_year + 1900;
    if (clamped)
        *clamped = year < 1980 || year > 2107;
    if (year < 1980)
        return dosDateTime(1980, 1, 1, 0, 0, 0);
    if (year > 2107)
        return dosDateTime(2107, 12, 31, 23, 59, 58);
    return dosDateTime(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void garbleInPlace(uint8_t* data, size_t size, const std::string& password, uint8_t modifier,
                   uint64_t offset)
{
    if (password.empty())
        return;
    // Starts the key where a whole-stream pass would be at this offset: with a 5-byte password,
    // offset 12 starts at key byte 2.
    size_t k = (size_t)(offset % password.size());
    for (size_t i = 0; i < size; i++) {
        // The sum wraps at 256: modifier 200 and key byte 97 give 41.
        data[i] ^= (uint8_t)(modifier + (uint8_t)password[k]);
        if (++k == password.size())
            k = 0;
    }
}

Bytes garble(const Bytes& data, const std::string& password, uint8_t modifier)
{
    Bytes out(data);
    if (password.empty())
        return out;
    // The same key stream as garbleInPlace makes from offset 0.
    for (size_t i = 0; i < out.size(); i++)
        out[i] ^= (uint8_t)(modifier + (uint8_t)password[i % password.size()]);
    return out;
}

static void put16(Bytes& b, uint16_t v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}

static void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The index just past the last separator: 4 for "dir/a.txt", 0 for a bare name.
static uint16_t defaultNamePos(const std::string& name)
{
    size_t pos = 0;
    for (size_t i = 0; i < name.size(); i++)
        if (name[i] == '\\' || name[i] == '/' || name[i] == ':')
            pos = i + 1;
    return (uint16_t)pos;
}

Bytes basicHeader(const Header& h, uint32_t compressedSize, uint32_t originalSize, uint32_t crc)
{
    Bytes b;
    // Counts from this byte up to the name, so two bytes of extraFixed make it 30.
    b.push_back(h.firstHeaderSize.value_or((uint8_t)(MIN_FIXED_HEADER + h.extraFixed.size())));
    b.push_back(h.archiverVersion);
    b.push_back(h.minVersion);
    b.push_back(h.hostOs);
    b.push_back(h.flags);
    b.push_back(h.method);
    b.push_back(h.fileType);
    b.push_back(h.passwordModifier);
    put32(b, h.timestamp);
    put32(b, h.compressedSize.value_or(compressedSize));
    put32(b, h.originalSize.value_or(originalSize));
    put32(b, h.fileCrc.value_or(crc));
    put16(b, h.entryNamePos.value_or(defaultNamePos(h.name)));
    put16(b, h.fileMode);
    b.insert(b.end(), h.extraFixed.begin(), h.extraFixed.end());
    b.insert(b.end(), h.name.begin(), h.name.end());
    b.push_back(0);
    b.insert(b.end(), h.comment.begin(), h.comment.end());
    b.push_back(0);
    return b;
}

void ArchiveWriter::prefix(const Bytes& bytes) { rawBytes(bytes); }

void ArchiveWriter::rawBytes(const Bytes& bytes)
{
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

Bytes headerBytes(const Header& h, uint32_t compressedSize, uint32_t originalSize, uint32_t crc)
{
    Bytes basic = basicHeader(h, compressedSize, originalSize, crc);
    // The size goes into a 16-bit word.
    if (basic.size() > 0xFFFF)
        throw std::runtime_error("header too large");
    Bytes out;
    put16(out, HEADER_ID);
    put16(out, h.basicHeaderSize.value_or((uint16_t)basic.size()));
    out.insert(out.end(), basic.begin(), basic.end());
    // Covers the basic header only, so overriding the size word leaves this CRC matching.
    uint32_t hcrc = crc32(basic);
    put32(out, h.badHeaderCrc ? hcrc ^ 0x5A5A5A5Au : hcrc);
    for (const Bytes& ext : h.extendedHeaders) {
        put16(out, (uint16_t)ext.size());
        out.insert(out.end(), ext.begin(), ext.end());
        put32(out, crc32(ext));
    }
    // A zero size ends the list, so an extended header must itself have at least one byte.
    put16(out, 0);
    return out;
}

void ArchiveWriter::header(const Header& h, uint32_t compressedSize, uint32_t originalSize,
                           uint32_t crc)
{
    Bytes b = headerBytes(h, compressedSize, originalSize, crc);
    out_.insert(out_.end(), b.begin(), b.end());
}

void ArchiveWriter::mainHeader(const Header& h)
{
    header(h, 0, 0, 0);
}

Bytes encodeData(const Entry& e)
{
    // Raw bytes bypass both compression and garbling.
    if (e.raw)
        return *e.raw;
    if (e.header.fileType == FT_DIRECTORY)
        return {};
    // Garbling comes last, so a reader has to undo it before decompressing.
    Bytes coded = e.header.method == 0 ? e.data : compress(e.data.data(), e.data.size(), e.compression);
    return garble(coded, e.password, e.header.passwordModifier);
}

Bytes ArchiveWriter::entry(const Entry& e)
{
    Bytes coded = encodeData(e);
    // Works on a copy, so the flag does not reach the caller's entry.
    Header h = e.header;
    if (!e.password.empty())
        h.flags |= HDR_GARBLED;
    header(h, (uint32_t)coded.size(), (uint32_t)e.data.size(), crc32(e.data));
    out_.insert(out_.end(), coded.begin(), coded.end());
    return coded;
}

void ArchiveWriter::endMarker()
{
    // A size of 0 tells the marker from a header, which holds at least its fixed fields and two
    // NULs.
    put16(out_, HEADER_ID);
    put16(out_, 0);
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes, bool executable)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    out.close();
    // Closing flushes what is still buffered, so a late write failure shows only now.
    if (!out)
        throw std::runtime_error("cannot write " + path);
    if (executable)
        chmod(path.c_str(), 0755);
}

Bytes joinModule(const Bytes& module, const Bytes& archive)
{
    Bytes out(module);
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

} // namespace qez
