/*
 * Checks the block tests byte by byte against plain comparisons, where bit n of a result answers
 * for byte n. Filling the other places with one value shows whether a neighbour disturbs a byte's
 * answer.
 */
#include "text/byte_blocks.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quorvale::text {
namespace {

TEST(ByteBlocks, EachTestIsExactForEveryByteBesideAnyOther) {
    // Each byte value at each place of a block whose other bytes are all one filler, high ones included.
    for (const unsigned filler : {0x00u, 0x20u, 0x41u, 0x7Fu, 0x80u, 0xC3u, 0xFFu}) {
        for (unsigned value = 0; value < 256; ++value) {
            for (unsigned place = 0; place < block_size; ++place) {
                std::array<char, block_size> bytes;
                bytes.fill(static_cast<char>(filler));
                bytes[place] = static_cast<char>(value);
                const ByteBlock block = load_block(bytes.data());
                // With filler 0x41 and a space at place 3, in_range has every bit set but bit 3,
                // and spaces is 8.
                const std::uint32_t in_range = bytes_in(block, 'A', 'Z');
                const std::uint32_t spaces = bytes_equal(block, ' ');
                const std::uint32_t high = top_bits(block);
                for (unsigned byte = 0; byte < block_size; ++byte) {
                    // The expected byte stays unsigned, so values from 0x80 up compare correctly
                    // even where char is signed.
                    const unsigned c = byte == place ? value : filler;
                    ASSERT_EQ((in_range >> byte) & 1, c >= 'A' && c <= 'Z' ? 1u : 0u)
                        << value << " " << filler;
                    ASSERT_EQ((spaces >> byte) & 1, c == ' ' ? 1u : 0u) << value << " " << filler;
                    ASSERT_EQ((high >> byte) & 1, c >= 0x80 ? 1u : 0u) << value << " " << filler;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvale::text
