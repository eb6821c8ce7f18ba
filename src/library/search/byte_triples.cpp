#include "library/search/byte_triples.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "text/byte_blocks.hpp"

namespace quorvale::library::search {
namespace {

// Three bytes are the pair of the first two and the pair of the last two, each a sixteen-bit number with
// its first byte lowest, each times an odd number, the two products xored. All in sixteen bits, so that
// eight triples hash at once; a text's bits are the top bits of that.
constexpr std::uint16_t first_factor = 0x9E37;
constexpr std::uint16_t second_factor = 0x6A09;
static_assert(ByteTriples::max_bit_count == 1U << 16);

std::uint16_t pair_at(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint16_t hashed(std::uint16_t first_pair, std::uint16_t second_pair) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(first_pair * first_factor) ^
                                      static_cast<std::uint16_t>(second_pair * second_factor));
}

// Sixteen bytes read as sixteen-bit numbers are the pairs at their even offsets.
using PairLanes = std::uint16_t __attribute__((vector_size(16)));

std::size_t bit_count_for(std::size_t text_size) {
    return std::clamp(std::bit_ceil(std::max<std::size_t>(text_size, 1)), ByteTriples::min_bit_count,
                      ByteTriples::max_bit_count);
}

}  // namespace

std::uint16_t byte_triple_hash(const unsigned char* bytes) {
    return hashed(pair_at(bytes), pair_at(bytes + 1));
}

TermTriples::TermTriples(std::string_view term) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(term.data());
    for (std::size_t index = 0; index + 2 < term.size(); ++index) {
        hashes_.push_back(byte_triple_hash(bytes + index));
    }
    std::sort(hashes_.begin(), hashes_.end());
    hashes_.erase(std::unique(hashes_.begin(), hashes_.end()), hashes_.end());
}

ByteTriples ByteTriples::of(std::string_view text) {
    const std::size_t bits = bit_count_for(text.size());
    ByteTriples triples;
    triples.shift_ = static_cast<unsigned>(16 - std::countr_zero(bits));
    const unsigned shift = triples.shift_;
    // A byte a bit while the text is read, which costs one store a triple; packed into bits at the end.
    std::vector<unsigned char> seen(bits);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t index = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Sixteen triples at a time: the even pairs of sixteen bytes and of the sixteen after the first
        // give the triples at the even offsets, those one and two bytes on the ones at the odd offsets. The
        // bits are taken out of the vectors as 64-bit halves and marked one after the other.
        const auto mark = [&](PairLanes bits_of) {
            std::uint64_t halves[2];
            std::memcpy(halves, &bits_of, sizeof halves);
            for (const std::uint64_t half : halves) {
                seen[half & 0xFFFF] = 0x80;
                seen[(half >> 16) & 0xFFFF] = 0x80;
                seen[(half >> 32) & 0xFFFF] = 0x80;
                seen[half >> 48] = 0x80;
            }
        };
        for (; index + sizeof(PairLanes) + 2 <= text.size(); index += sizeof(PairLanes)) {
            PairLanes firsts;
            PairLanes seconds;
            PairLanes thirds;
            std::memcpy(&firsts, bytes + index, sizeof firsts);
            std::memcpy(&seconds, bytes + index + 1, sizeof seconds);
            std::memcpy(&thirds, bytes + index + 2, sizeof thirds);
            mark(((firsts * first_factor) ^ (seconds * second_factor)) >> shift);
            mark(((seconds * first_factor) ^ (thirds * second_factor)) >> shift);
        }
    }
    for (; index + 2 < text.size(); ++index) {
        seen[byte_triple_hash(bytes + index) >> shift] = 0x80;
    }
    triples.words_.resize(bits / 64);
    for (std::size_t word = 0; word < triples.words_.size(); ++word) {
        const char* block = reinterpret_cast<const char*>(seen.data()) + word * 64;
        std::uint64_t packed = 0;
        for (std::size_t part = 0; part < 4; ++part) {
            packed |=
                static_cast<std::uint64_t>(text::top_bits(text::load_block(block + part * text::block_size)))
                << (part * text::block_size);
        }
        triples.words_[word] = packed;
    }
    return triples;
}

bool ByteTriples::may_hold(const TermTriples& term) const {
    return std::all_of(term.hashes().begin(), term.hashes().end(), [&](std::uint16_t hash) {
        const unsigned bit = hash >> shift_;
        return ((words_[bit / 64] >> (bit % 64)) & 1) != 0;
    });
}

}  // namespace quorvale::library::search
