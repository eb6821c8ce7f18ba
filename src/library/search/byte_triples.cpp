#include "library/search/byte_triples.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "text/byte_blocks.hpp"

namespace quorvale::library::search {
namespace {

// Three bytes are the pair of the first two and the pair of the last two, each a sixteen-bit number with
// its first byte lowest, each times an odd number, the two products xored; the top thirteen bits of that.
// All in sixteen bits, so that eight triples hash at once.
constexpr std::uint16_t first_factor = 0x9E37;
constexpr std::uint16_t second_factor = 0x6A09;
constexpr unsigned bit_shift = 16 - 13;
static_assert(ByteTriples::bit_count == 1U << (16 - bit_shift));

std::uint16_t pair_at(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint16_t hashed(std::uint16_t first_pair, std::uint16_t second_pair) {
    const auto mixed = static_cast<std::uint16_t>(static_cast<std::uint16_t>(first_pair * first_factor) ^
                                                  static_cast<std::uint16_t>(second_pair * second_factor));
    return static_cast<std::uint16_t>(mixed >> bit_shift);
}

// Sixteen bytes read as sixteen-bit numbers are the pairs at their even offsets.
using PairLanes = std::uint16_t __attribute__((vector_size(16)));

std::vector<std::uint16_t> sorted_once(std::vector<std::uint16_t> bits) {
    std::sort(bits.begin(), bits.end());
    bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
    return bits;
}

}  // namespace

std::uint16_t byte_triple_bit(const unsigned char* bytes) {
    return hashed(pair_at(bytes), pair_at(bytes + 1));
}

TermTriples::TermTriples(std::string_view term) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(term.data());
    for (std::size_t index = 0; index + 2 < term.size(); ++index) {
        (index % 2 == 0 ? even_ : odd_).push_back(byte_triple_bit(bytes + index));
    }
    even_ = sorted_once(std::move(even_));
    odd_ = sorted_once(std::move(odd_));
}

ByteTriples ByteTriples::of(std::string_view text) {
    // A byte a bit while the text is read, which costs one store a triple; packed into bits at the end.
    std::array<unsigned char, bit_count> seen{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t index = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight triples at a time: the even pairs of sixteen bytes and of the sixteen after the first. The
        // eight bits are taken out of the vector as two 64-bit halves and marked one after the other.
        for (; index + sizeof(PairLanes) + 1 <= text.size(); index += sizeof(PairLanes)) {
            PairLanes firsts;
            PairLanes seconds;
            std::memcpy(&firsts, bytes + index, sizeof firsts);
            std::memcpy(&seconds, bytes + index + 1, sizeof seconds);
            const PairLanes bits = ((firsts * first_factor) ^ (seconds * second_factor)) >> bit_shift;
            std::uint64_t halves[2];
            std::memcpy(halves, &bits, sizeof halves);
            for (const std::uint64_t half : halves) {
                seen[half & 0xFFFF] = 0x80;
                seen[(half >> 16) & 0xFFFF] = 0x80;
                seen[(half >> 32) & 0xFFFF] = 0x80;
                seen[half >> 48] = 0x80;
            }
        }
    }
    for (; index + 2 < text.size(); index += 2) {
        seen[byte_triple_bit(bytes + index)] = 0x80;
    }
    ByteTriples triples;
    for (std::size_t word = 0; word < triples.words_.size(); ++word) {
        const char* block = reinterpret_cast<const char*>(seen.data()) + word * 64;
        std::uint64_t bits = 0;
        for (std::size_t part = 0; part < 4; ++part) {
            bits |=
                static_cast<std::uint64_t>(text::top_bits(text::load_block(block + part * text::block_size)))
                << (part * text::block_size);
        }
        triples.words_[word] = bits;
    }
    return triples;
}

bool ByteTriples::all_set(const std::vector<std::uint16_t>& bits) const {
    return std::all_of(bits.begin(), bits.end(),
                       [&](std::uint16_t bit) { return ((words_[bit / 64] >> (bit % 64)) & 1) != 0; });
}

bool ByteTriples::may_hold(const TermTriples& term) const {
    return all_set(term.even_bits()) || all_set(term.odd_bits());
}

}  // namespace quorvale::library::search
