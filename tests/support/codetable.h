// Building a code table from a plain list of lengths, as the length readers
// do after counting them as they come: for tests that give the lengths
// directly. A length above the longest code is damage, as it is to the
// readers.
#pragma once

#include "decode/internal.h"

#include <vector>

namespace qeztest {

inline void buildCodeTable(uint16_t n, const uint8_t* lengths, unsigned tableBits, uint16_t* table,
                           unsigned tableSize)
{
    LengthCounts count = {};
    std::vector<uint16_t> used;
    for (uint16_t i = 0; i < n; i++) {
        if (lengths[i] > MAX_CODE_LENGTH)
            reportBadData();
        if (lengths[i] != 0) {
            used.push_back(codeEntry(i, lengths[i]));
            used.push_back(codeEntry(count[lengths[i]], 0));
        }
        count[lengths[i]]++;
    }
    fillCodeTable(n, used.data(), count, tableBits, table, tableSize);
}

} // namespace qeztest
