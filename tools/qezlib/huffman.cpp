// Length-limited prefix codes for the compressor: the Huffman merge, or
// package-merge where that would pass the limit; and the canonical code
// assignment the decoder expects.
#include "qezlib/lzh.h"

#include <algorithm>
#include <stdexcept>

namespace qez::lzh {

std::vector<uint8_t> limitedCodeLengths(const std::vector<uint32_t>& freq, int maxBits)
{
    std::vector<uint8_t> lengths(freq.size(), 0);
    std::vector<int> used;
    for (size_t i = 0; i < freq.size(); i++)
        if (freq[i])
            used.push_back((int)i);
    if (used.empty())
        return lengths;
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }
    if (maxBits < 1 || maxBits > 30 || used.size() > (1u << maxBits))
        throw std::logic_error("code length limit too small for the symbols");
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] < freq[b]; });
    const size_t n = used.size();

    // Most codes fit the limit as they are: the plain Huffman merge over the
    // sorted leaves, with the merged nodes in a second queue.
    {
        std::vector<uint64_t> weight(2 * n - 1);
        std::vector<size_t> parent(2 * n - 1, 0);
        for (size_t i = 0; i < n; i++)
            weight[i] = freq[used[i]];
        size_t leaf = 0, node = n;
        auto lightest = [&](size_t made) {
            if (leaf < n && (node >= made || weight[leaf] <= weight[node]))
                return leaf++;
            return node++;
        };
        for (size_t made = n; made < 2 * n - 1; made++) {
            size_t a = lightest(made), b = lightest(made);
            weight[made] = weight[a] + weight[b];
            parent[a] = parent[b] = made;
        }
        std::vector<int> depth(2 * n - 1, 0);
        int deepest = 0;
        for (size_t i = 2 * n - 1; i-- > 0;) {
            depth[i] = i == 2 * n - 2 ? 0 : depth[parent[i]] + 1;
            deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= maxBits) {
            for (size_t i = 0; i < n; i++)
                lengths[used[i]] = (uint8_t)depth[i];
            return lengths;
        }
    }

    // lists[d] holds the items of one level, lightest first: a leaf (a used
    // symbol) or a package of two neighbouring items of lists[d - 1].
    struct Item {
        uint64_t weight;
        int leaf;  // symbol, or -1 for a package
    };
    std::vector<std::vector<Item>> lists(maxBits);
    for (auto& list : lists)
        list.reserve(2 * n);
    for (int s : used)
        lists[0].push_back({freq[s], s});
    for (int d = 1; d < maxBits; d++) {
        const std::vector<Item>& prev = lists[d - 1];
        std::vector<Item>& cur = lists[d];
        size_t leaf = 0, pair = 0;
        while (leaf < n || pair + 1 < prev.size()) {
            bool takePackage = pair + 1 < prev.size() &&
                (leaf >= n || prev[pair].weight + prev[pair + 1].weight < freq[used[leaf]]);
            if (takePackage) {
                cur.push_back({prev[pair].weight + prev[pair + 1].weight, -1});
                pair += 2;
            } else {
                cur.push_back({freq[used[leaf]], used[leaf]});
                leaf++;
            }
        }
    }
    // The 2n - 2 lightest items of the last level are taken; each package
    // taken takes its two items one level down. A symbol's length is the
    // number of levels at which it is taken.
    size_t take = 2 * n - 2;
    for (int d = maxBits - 1; d >= 0 && take; d--) {
        size_t packages = 0;
        for (size_t i = 0; i < take; i++) {
            if (lists[d][i].leaf >= 0)
                lengths[lists[d][i].leaf]++;
            else
                packages++;
        }
        take = 2 * packages;
    }
    return lengths;
}

std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t>& lengths)
{
    unsigned count[MAX_CODE_BITS + 2] = {};
    for (uint8_t len : lengths)
        if (len)
            count[len]++;
    unsigned next[MAX_CODE_BITS + 2] = {};
    unsigned code = 0;
    for (int len = 1; len <= MAX_CODE_BITS; len++) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s])
            codes[s] = (uint16_t)next[lengths[s]]++;
    return codes;
}

} // namespace qez::lzh
