#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvale::text {

// Text is scanned sixteen bytes at a time, in the vector registers where the compiler has them. Each test
// answers a mask with one bit per byte, the first byte lowest.
using ByteBlock = unsigned char __attribute__((vector_size(16)));
inline constexpr std::size_t block_size = 16;

inline ByteBlock load_block(const char* bytes) {
    ByteBlock block;
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

inline void store_block(char* bytes, ByteBlock block) {
    std::memcpy(bytes, &block, sizeof block);
}

inline ByteBlock splat(unsigned char value) {
    return ByteBlock{} + value;
}

// The top bit of each byte.
inline std::uint32_t top_bits(ByteBlock block) {
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(block)));
#else
    std::uint32_t mask = 0;
    for (std::size_t index = 0; index < block_size; ++index) {
        mask |= static_cast<std::uint32_t>(block[index] >> 7) << index;
    }
    return mask;
#endif
}

// What a comparison of blocks gives: every byte all ones or all zeros.
using ByteLanes = signed char __attribute__((vector_size(16)));

inline std::uint32_t mask_of(ByteLanes lanes) {
    return top_bits(reinterpret_cast<ByteBlock>(lanes));
}

inline std::uint32_t bytes_equal(ByteBlock block, unsigned char value) {
    return mask_of(block == splat(value));
}

// Bytes in [first, last].
inline ByteLanes lanes_in(ByteBlock block, unsigned char first, unsigned char last) {
    return (block - splat(first)) <= splat(static_cast<unsigned char>(last - first));
}

inline std::uint32_t bytes_in(ByteBlock block, unsigned char first, unsigned char last) {
    return mask_of(lanes_in(block, first, last));
}

inline std::size_t first_byte(std::uint32_t mask) {
    return static_cast<std::size_t>(std::countr_zero(mask));
}

}  // namespace quorvale::text
