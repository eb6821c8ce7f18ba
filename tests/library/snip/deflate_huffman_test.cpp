/*
 * Checks the two steps that build a Huffman code for deflate: frequencies become code lengths
 * under a limit, and lengths become the codes themselves. The lengths are judged by the properties
 * they must have instead of by fixed values, since ties may be settled in several ways. Inputs
 * with fewer than two used symbols have a test of their own, as they follow a different rule.
 */
#include "library/snip/deflate_huffman.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvale::library {
namespace {

// The codes' share of the code space, in units of one `limit`-bit code: a complete code fills it exactly.
std::uint64_t code_space(const std::vector<std::uint8_t>& lengths, unsigned limit) {
    std::uint64_t space = 0;
    for (const std::uint8_t length : lengths) {
        if (length != 0) {
            // A code of n bits takes 2^(limit - n) units. With a limit of 15, two one-bit codes
            // take 16384 each and together fill all 32768.
            space += std::uint64_t{1} << (limit - length);
        }
    }
    return space;
}

// Fibonacci weights give the deepest tree: the sum of the smallest ones never gets far ahead of
// the next weight, so each merge adds just one symbol and one level. The result has at least two
// entries, whatever the count.
std::vector<std::uint32_t> fibonacci(std::size_t count) {
    std::vector<std::uint32_t> frequencies{1, 1};
    while (frequencies.size() < count) {
        frequencies.push_back(frequencies[frequencies.size() - 1] + frequencies[frequencies.size() - 2]);
    }
    return frequencies;
}

TEST(DeflateHuffman, LengthsMakeACompleteCodeWithinTheLimitRarerSymbolsNeverShorter) {
    // 286 is the size of deflate's literal and length alphabet, where 256 ends a block. Four used
    // symbols among many unused ones check that zeros get no code.
    std::vector<std::uint32_t> sparse(286, 0);
    sparse[7] = 5, sparse[200] = 1, sparse[256] = 1, sparse[285] = 90;
    std::vector<std::uint32_t> flat(286, 3);
    std::vector<std::uint32_t> skewed_literals(286, 1);
    skewed_literals[0] = 1'000'000;
    const struct {
        std::string name;
        std::vector<std::uint32_t> frequencies;
        unsigned limit;
    } cases[] = {
        {"two symbols", {4, 9}, 15},
        {"sparse", sparse, 15},
        {"all equal", flat, 15},
        {"one symbol dominates", skewed_literals, 15},
        // Without a limit the rarest of these would take codes of up to 29 (or 18) bits.
        {"deeper than 15 bits", fibonacci(30), 15},
        {"code lengths' code, deeper than 7 bits", fibonacci(19), 7},
    };
    for (const auto& [name, frequencies, limit] : cases) {
        // 99 lies above both limits, so an entry the function fails to write is caught below.
        std::vector<std::uint8_t> lengths(frequencies.size(), 99);
        huffman_lengths(frequencies, limit, lengths);
        EXPECT_EQ(code_space(lengths, limit), std::uint64_t{1} << limit) << name;
        for (std::size_t a = 0; a < frequencies.size(); ++a) {
            EXPECT_EQ(lengths[a] == 0, frequencies[a] == 0) << name << " symbol " << a;
            EXPECT_LE(lengths[a], limit) << name << " symbol " << a;
            for (std::size_t b = 0; b < frequencies.size(); ++b) {
                // Strictly rarer symbols only: equally frequent ones may differ by a bit, since a
                // complete code can't always give them the same length.
                if (frequencies[a] != 0 && frequencies[a] < frequencies[b]) {
                    EXPECT_GE(lengths[a], lengths[b]) << name << " symbols " << a << ", " << b;
                }
            }
        }
    }
}

// A single one-bit code would fill just half the code space, so unused symbols are given codes
// until there are two. The lowest free symbol is taken: symbol 2 alone is joined by 0, and symbol
// 0 alone by 1.
TEST(DeflateHuffman, FewerThanTwoUsedSymbolsStillMakeTwoOneBitCodes) {
    const struct {
        std::vector<std::uint32_t> frequencies;
        std::vector<std::uint8_t> lengths;
    } cases[] = {
        {{0, 0, 0, 0}, {1, 1, 0, 0}},
        {{0, 0, 7, 0}, {1, 0, 1, 0}},
        {{7, 0, 0, 0}, {1, 1, 0, 0}},
    };
    for (const auto& [frequencies, expected] : cases) {
        std::vector<std::uint8_t> lengths(frequencies.size());
        huffman_lengths(frequencies, 15, lengths);
        EXPECT_EQ(lengths, expected);
    }
}

// The example of RFC 1951 section 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) give 010, 011, 100, 101, 110,
// 00, 1110, 1111, here bit-reversed as deflate sends them.
TEST(DeflateHuffman, CanonicalCodesFollowTheDeflateRule) {
    // The ninth symbol, of length 0, has no code and must be set to 0 over the 99 it starts with.
    const std::vector<std::uint8_t> lengths{3, 3, 3, 3, 3, 2, 4, 4, 0};
    std::vector<std::uint16_t> codes(lengths.size(), 99);
    canonical_codes(lengths, codes);
    EXPECT_EQ(codes,
              (std::vector<std::uint16_t>{0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111, 0}));
}

}  // namespace
}  // namespace quorvale::library
