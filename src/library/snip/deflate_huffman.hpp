#pragma once

#include <cstdint>
#include <span>

namespace quorvale::library {

// The code length of each symbol for these frequencies, none longer than `limit` (at most 15): a complete
// prefix code over the symbols that occur, the rarest given the longest codes. Unused symbols get 0.
// Deflate's decoders want at least two codes in a tree, so where fewer than two symbols occur, symbols
// 0 and 1 (or the one that occurs and another) get codes of one bit. `lengths` is as long as
// `frequencies`, which has at least two and at most 320 entries.
void huffman_lengths(std::span<const std::uint32_t> frequencies, unsigned limit,
                     std::span<std::uint8_t> lengths);

// The canonical code of each length, its bits reversed, as deflate sends a code (first bit lowest).
void canonical_codes(std::span<const std::uint8_t> lengths, std::span<std::uint16_t> codes);

}  // namespace quorvale::library
