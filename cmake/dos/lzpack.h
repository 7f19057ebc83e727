// lzpack: the compression of QEZSFX.EXE's load image, for packexe (which
// writes it) and for the host's check that it unpacks again; the stub in
// stub.S is the DOS side of the same format.
//
// The image is first filtered: every CALL with a 32-bit displacement
// (66 E8 rel32) gets the absolute target in place of the displacement, so
// that calls of one routine from many places repeat. The scan runs from
// offset 0 while 6 bytes remain; a hit is converted and skipped whole, so
// that the reverse scan over the filtered bytes meets the same hits.
//
// The filtered image is then one LZ stream of bits and bytes. Bits come
// from whole bytes, most significant first; a byte of bits is read from
// the stream when a bit is wanted and the last byte's eight are used, so
// bits and plain bytes (literals, offset bytes) interleave in the order the
// decoder asks for them. A gamma number (2 or more) is its bits below the
// leading 1, most significant first, each followed by a 1 when more bits
// follow and a 0 after the last. The tokens:
//
//   0 B               a literal byte B
//   1 0 gamma(2) L    a match of gamma L bytes at the last offset used
//   1 0 gamma(H) B L  a match of gamma L bytes at offset (H - 3) * 256 + B + 1
//   1 1 B             B / 2 = 0: the end; else a match of 2 + B % 2 bytes
//                     at offset B / 2 (1 to 127)
//
// Every match sets the last offset. Offsets reach back into what has been
// decoded; lengths and offsets fit 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzpack {

using Bytes = std::vector<uint8_t>;

// The call filter and its reverse, in place.
void filterCalls(Bytes& image);
void unfilterCalls(Bytes& image);

// The LZ stream of DATA (at most 65,535 bytes), with an optimal parse.
Bytes compress(const Bytes& data);

// Decodes the stream at PACKED into OUT, which may grow to LIMIT bytes;
// USED gets the bytes of the stream read, up to its end token. False for a
// stream that is damaged, reads past its end or decodes beyond LIMIT.
bool decompress(const Bytes& packed, size_t limit, Bytes& out, size_t& used);

// The image as packexe stores it (filtered, then compressed), and back.
Bytes pack(const Bytes& image);
bool unpack(const Bytes& packed, size_t limit, Bytes& image, size_t& used);

} // namespace lzpack
