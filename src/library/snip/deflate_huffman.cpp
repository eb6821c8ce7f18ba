#include "library/snip/deflate_huffman.hpp"

#include <algorithm>
#include <array>

namespace quorvale::library {
namespace {

constexpr std::size_t max_symbols = 320;
constexpr unsigned max_length = 15;

struct Leaf {
    std::uint32_t frequency;
    std::uint16_t symbol;
};

// The depth of each leaf (sorted by frequency, rarest first) in a Huffman tree built with two queues:
// the leaves, and the merged nodes, which are made in order of weight.
void leaf_depths(std::span<const Leaf> leaves, std::span<unsigned> depths) {
    const std::size_t count = leaves.size();
    std::array<std::uint64_t, max_symbols> weight{};
    std::array<std::uint16_t, 2 * max_symbols> parent{};
    std::size_t next_leaf = 0;
    std::size_t next_node = 0;
    const auto take_smallest = [&](std::size_t made) -> std::size_t {
        if (next_leaf < count && (next_node == made || leaves[next_leaf].frequency <= weight[next_node])) {
            return next_leaf++;
        }
        return count + next_node++;
    };
    const auto weight_of = [&](std::size_t node) -> std::uint64_t {
        return node < count ? leaves[node].frequency : weight[node - count];
    };
    for (std::size_t made = 0; made + 1 < count; ++made) {
        const std::size_t first = take_smallest(made);
        const std::size_t second = take_smallest(made);
        weight[made] = weight_of(first) + weight_of(second);
        parent[first] = static_cast<std::uint16_t>(count + made);
        parent[second] = static_cast<std::uint16_t>(count + made);
    }
    // A node's parent is made after it, so walking down from the root gives each parent's depth first.
    std::array<unsigned, 2 * max_symbols> depth{};
    const std::size_t root = 2 * count - 2;
    for (std::size_t node = root; node-- > 0;) {
        depth[node] = depth[parent[node]] + 1;
    }
    std::copy_n(depth.begin(), count, depths.begin());
}

}  // namespace

void huffman_lengths(std::span<const std::uint32_t> frequencies, unsigned limit,
                     std::span<std::uint8_t> lengths) {
    std::fill(lengths.begin(), lengths.end(), 0);
    std::array<Leaf, max_symbols> storage{};
    std::size_t count = 0;
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        if (frequencies[symbol] != 0) {
            storage[count++] = {frequencies[symbol], static_cast<std::uint16_t>(symbol)};
        }
    }
    if (count < 2) {
        const std::uint16_t used = count == 1 ? storage[0].symbol : 0;
        lengths[used] = 1;
        lengths[used == 0 ? 1 : 0] = 1;
        return;
    }
    const std::span<Leaf> leaves(storage.data(), count);
    std::sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
        return a.frequency != b.frequency ? a.frequency < b.frequency : a.symbol < b.symbol;
    });
    std::array<unsigned, max_symbols> depths{};
    leaf_depths(leaves, depths);

    // How many leaves lie at each depth, the deepest moved up to the limit; then, while the code is
    // over-full, one leaf at the limit goes and the deepest leaf above it splits in two, one level down:
    // the same number of leaves, one limit-deep slot less each time.
    std::array<std::uint32_t, max_length + 1> at_length{};
    for (std::size_t i = 0; i < count; ++i) {
        ++at_length[std::min(depths[i], limit)];
    }
    std::uint32_t kraft = 0;  // in units of one limit-deep code
    for (unsigned length = 1; length <= limit; ++length) {
        kraft += at_length[length] << (limit - length);
    }
    while (kraft > (std::uint32_t{1} << limit)) {
        --at_length[limit];
        for (unsigned length = limit - 1; length > 0; --length) {
            if (at_length[length] != 0) {
                --at_length[length];
                at_length[length + 1] += 2;
                break;
            }
        }
        --kraft;
    }
    // The rarest symbols take the longest codes.
    std::size_t next = 0;
    for (unsigned length = limit; length > 0; --length) {
        for (std::uint32_t i = 0; i < at_length[length]; ++i) {
            lengths[leaves[next++].symbol] = static_cast<std::uint8_t>(length);
        }
    }
}

void canonical_codes(std::span<const std::uint8_t> lengths, std::span<std::uint16_t> codes) {
    std::array<std::uint16_t, max_length + 2> next_code{};
    std::array<std::uint16_t, max_length + 1> at_length{};
    for (const std::uint8_t length : lengths) {
        ++at_length[length];
    }
    at_length[0] = 0;
    std::uint16_t code = 0;
    for (unsigned length = 1; length <= max_length; ++length) {
        code = static_cast<std::uint16_t>((code + at_length[length - 1]) << 1);
        next_code[length] = code;
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) {
            codes[symbol] = 0;
            continue;
        }
        unsigned value = next_code[length]++;
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < length; ++bit, value >>= 1) {
            reversed = (reversed << 1) | (value & 1);
        }
        codes[symbol] = static_cast<std::uint16_t>(reversed);
    }
}

}  // namespace quorvale::library
