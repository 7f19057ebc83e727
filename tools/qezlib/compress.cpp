// Placeholder until the compressor lands: compressed entries cannot be made yet.
#include "qezlib/compress.h"

#include <stdexcept>

namespace qez {

std::vector<uint8_t> compress(const uint8_t*, size_t, const CompressOptions&)
{
    throw std::runtime_error("compression is not available yet; use --method 0");
}

} // namespace qez
