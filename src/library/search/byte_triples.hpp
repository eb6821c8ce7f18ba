#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvale::library::search {

// The runs of three bytes of a term, each hashed to sixteen bits, each once.
class TermTriples {
public:
    explicit TermTriples(std::string_view term);

    const std::vector<std::uint16_t>& hashes() const { return hashes_; }

private:
    std::vector<std::uint16_t> hashes_;
};

// The runs of three bytes of a text, each hashed to one bit: a quick test that rules out most texts that do
// not hold a term before they are read again and scanned. A text that holds the term has every triple of
// the term, so a text in which one of them has a clear bit cannot hold it; a text whose bits are set may or
// may not hold it (triples share bits). A term of two bytes or fewer has no triple and is never ruled out.
// The bits grow with the text, one for each byte of it (512 at least, 65,536 at most), so that a long text
// sets a small share of them: an eighth of the text's size is kept.
class ByteTriples {
public:
    static constexpr std::size_t min_bit_count = 512;
    static constexpr std::size_t max_bit_count = 65536;

    static ByteTriples of(std::string_view text);

    // False only when the text cannot hold the term.
    bool may_hold(const TermTriples& term) const;

    // The bytes these bits take, beside the object.
    std::size_t held_bytes() const { return words_.capacity() * sizeof(std::uint64_t); }

private:
    unsigned shift_ = 0;  // a triple's sixteen-bit hash shifted right by this is its bit
    std::vector<std::uint64_t> words_;
};

// The sixteen-bit hash of the three bytes at `bytes`.
std::uint16_t byte_triple_hash(const unsigned char* bytes);

}  // namespace quorvale::library::search
