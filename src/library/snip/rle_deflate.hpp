#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvale::library {

// A deflate coder for zlib's run-length strategy, which PNG rows take best after a filter: each byte is
// a literal or starts a run of the byte before it repeated (3 to 258 bytes, distance 1), matched as zlib
// matches them. It writes each block of 16383 symbols with its own Huffman codes, or with the fixed codes
// or stored where those are shorter, as zlib chooses; only the bits differ from zlib's own coder, which
// spends most of its time sending them a few at a time.
// Threads: one coder to a thread; it keeps only the buffers it reuses from one call to the next.
class RleDeflater {
public:
    RleDeflater();

    // Appends the blocks of `data` to `out` from `used` on, growing it as needed. Runs start no earlier
    // than the second byte, as in a new stream. With `last` the last block is the stream's final one and
    // the stream ends on a byte; otherwise an empty stored block ends the data on a byte with the stream
    // open, as zlib's sync flush does, so that another coder's blocks can follow.
    void deflate(std::span<const std::uint8_t> data, bool last, std::vector<std::uint8_t>& out,
                 std::size_t& used);

    // Symbol 0-255: a literal byte; 256 + n: a run of n + 3 bytes.
    using Token = std::uint16_t;
    static constexpr std::size_t token_kinds = 512;
    static constexpr std::size_t block_symbols = 16383;

private:
    std::vector<Token> tokens_;
    std::array<std::array<std::uint32_t, token_kinds>, 4> counts_{};
};

}  // namespace quorvale::library
