// The compressor of qezpack: LZ77 over the 26,624-byte window with
// Huffman-coded blocks, the stream that the module's decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qez {

struct CompressOptions {
    int level = 9;   // effort; the format is the same at every level
};

// The compressed stream of data. It ends exactly at its last code: the
// decoder consumes every byte of it.
std::vector<uint8_t> compress(const uint8_t* data, size_t size,
                              const CompressOptions& options = {});

} // namespace qez
