#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvale::library::search {

// Text is scanned eight bytes at a time in a 64-bit word, its first byte lowest.
static_assert(std::endian::native == std::endian::little);

inline std::uint64_t load_word(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

constexpr std::uint64_t every_byte(unsigned char value) {
    return 0x0101010101010101ULL * value;
}

// The top bit of each byte of the word that lies in [first, last], for ASCII bytes. Only a byte that is
// not ASCII carries into the next, so the answer is exact up to the first such byte.
constexpr std::uint64_t bytes_between(std::uint64_t word, unsigned char first, unsigned char last) {
    return (word + every_byte(0x80 - first)) & ~(word + every_byte(0x80 - last - 1)) & every_byte(0x80);
}

// The top bit of each ASCII byte of the word that lies in [first, last], exact for every byte: with the
// top bits cleared no byte carries into the next, and the bytes that had one are left out after.
constexpr std::uint64_t ascii_bytes_between(std::uint64_t word, unsigned char first, unsigned char last) {
    return bytes_between(word & every_byte(0x7F), first, last) & ~word;
}

// The index of the first byte whose top bit the mask holds; 8 for none.
constexpr std::size_t first_marked_byte(std::uint64_t mask) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

}  // namespace quorvale::library::search
