// Test data that is the same on every run: bytes from a seeded generator,
// and text made of words drawn by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qeztest {

// n bytes, each the next number of std::mt19937(seed) modulo alphabet.
inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed, unsigned alphabet = 256)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& c : b)
        c = (uint8_t)(rng() % alphabet);
    return b;
}

// n bytes of words, each drawn from words by std::mt19937(seed); the last
// word is cut at n.
inline std::vector<uint8_t> wordText(size_t n, uint32_t seed,
                                     const std::vector<const char*>& words)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> b;
    while (b.size() < n) {
        const char* w = words[rng() % words.size()];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

// n bytes that repeat only after a long stretch, byte i being
// i * step + (i >> shift), cut to 8 bits; cheap to make in any size.
inline std::string patternData(size_t n, unsigned step, unsigned shift)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i * step + (i >> shift));
    return s;
}

} // namespace qeztest
