#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvale::library::search {

// The bits of a term's runs of three bytes, each hashed to one of `ByteTriples::bit_count`: those that start
// at an even offset of the term, and those that start at an odd one.
class TermTriples {
public:
    explicit TermTriples(std::string_view term);

    const std::vector<std::uint16_t>& even_bits() const { return even_; }
    const std::vector<std::uint16_t>& odd_bits() const { return odd_; }

private:
    std::vector<std::uint16_t> even_;  // each once
    std::vector<std::uint16_t> odd_;
};

// The runs of three bytes that start at the even offsets of a text, each hashed to one bit: a quick test
// that rules out most texts that do not hold a term before they are scanned. A term found at an even offset
// of the text has all its even triples there, and one found at an odd offset all its odd triples; so a text
// in which both sets have a clear bit cannot hold the term. A text whose bits are set may or may not hold it
// (triples share bits). Taking every other offset halves the cost of reading a document; a term of three
// bytes or fewer, whose odd set is empty, is never ruled out.
class ByteTriples {
public:
    static constexpr std::size_t bit_count = 8192;

    static ByteTriples of(std::string_view text);

    // False only when the text cannot hold the term.
    bool may_hold(const TermTriples& term) const;

private:
    bool all_set(const std::vector<std::uint16_t>& bits) const;

    std::array<std::uint64_t, bit_count / 64> words_{};
};

// The bit of the three bytes at `bytes`.
std::uint16_t byte_triple_bit(const unsigned char* bytes);

}  // namespace quorvale::library::search
