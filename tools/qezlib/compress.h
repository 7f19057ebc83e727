// The compressor of qezpack: LZ77 over the 26,624-byte window with
// Huffman-coded blocks, the stream that the module's decoder reads.
//
// The input is cut into segments at fixed offsets; each segment is
// compressed on its own, seeing the 26,624 bytes before it as history, and
// its bits follow those of the segment before. So the bytes out depend only
// on the input and the level: not on how the input is handed to write(),
// nor on how many threads compress it. Memory stays bounded (a few MB per
// thread) whatever the input size.
//
// Nothing here is shared between compressors: each one may run on a thread
// of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qez {

struct CompressOptions {
    // Effort; the format is the same at every level. 1 to 3 parse lazily
    // over hash chains (3 no larger than gzip -9, and no slower); 4 to 9
    // search a binary tree and take the cheapest parse at the bit prices
    // of the parse before, each level searching deeper or parsing more
    // times than the one before; 10, the smallest, searches deepest,
    // parses each segment and each block more times over and cuts finer
    // blocks, for about twice the time of 9 and 0.2% to 0.25% less. Values
    // outside 1..10 are taken as the nearest level.
    int level = 9;
    // Threads that compress segments of one stream at once (1: the calling
    // thread only). The output does not depend on it.
    int threads = 1;
};

constexpr int MIN_LEVEL = 1;
constexpr int MAX_LEVEL = 10;
// The method values written: 0 stored, 1 this compressor's stream; 2 and 3
// mark the same stream, as readers of the format decode it under all three.
// No other value is written, since a reader may take it for another scheme.
constexpr int MAX_METHOD = 3;

// Feeds an entry's bytes in pieces; the compressed stream goes to the sink
// in pieces as it is made. Same bytes out as compress() of the whole input.
class StreamCompressor {
public:
    using Sink = std::function<void(const uint8_t*, size_t)>;
    StreamCompressor(const CompressOptions& options, Sink sink);
    ~StreamCompressor();
    StreamCompressor(const StreamCompressor&) = delete;
    StreamCompressor& operator=(const StreamCompressor&) = delete;

    void write(const uint8_t* data, size_t size);
    // Ends the stream at its last code: the decoder consumes every byte of
    // it. An empty input makes an empty stream. Nothing may be written after.
    void finish();
    uint64_t bytesIn() const;
    uint64_t bytesOut() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The compressed stream of data, as a StreamCompressor makes it.
std::vector<uint8_t> compress(const uint8_t* data, size_t size,
                              const CompressOptions& options = {});

} // namespace qez
