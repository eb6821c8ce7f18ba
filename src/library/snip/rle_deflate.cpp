/*
 * Turns filtered image bytes into deflate blocks whose only matches are repeats of the previous
 * byte. For each block, the deflate method first splits the input into tokens and counts them,
 * then builds Huffman codes from the counts and works out the exact bit cost of sending the block
 * stored, with the fixed codes or with its own. The cheapest form is written through one bit
 * writer, which carries the unfinished byte from block to block. Because the output vector may
 * move when it grows, room is reserved before each block is written and the writer is pointed at
 * the new memory. The token buffer and count tables belong to the coder object and are overwritten
 * by each block.
 */
#include "library/snip/rle_deflate.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "library/snip/deflate_huffman.hpp"

namespace quorvale::library {
namespace {

constexpr std::size_t min_run = 3;
constexpr std::size_t max_run = 258;
constexpr std::size_t end_of_block = 256;
constexpr std::size_t litlen_symbols = 286;
constexpr std::size_t distance_symbols = 30;
constexpr std::size_t code_length_symbols = 19;
// A stored block gives its size in 16 bits, so longer data has to be split.
constexpr std::size_t max_stored = 65535;
constexpr unsigned max_code_bits = 15;
// The header sends each of these lengths in three bits, so 7 is the largest that fits.
constexpr unsigned max_code_length_bits = 7;

// The first length of each length symbol (257 on) and its count of extra bits.
constexpr std::array<std::uint16_t, 29> length_base{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The order in which a dynamic block's header gives the code lengths' own code lengths.
constexpr std::array<std::uint8_t, code_length_symbols> code_length_order{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// What a run length sends after tokenizing: the length symbol, then extra_bits bits holding extra,
// the distance above that symbol's first length.
struct RunSymbol {
    std::uint16_t symbol = 0;
    std::uint8_t extra_bits = 0;
    std::uint16_t extra = 0;
};

// Each run length's symbol; 258 takes its own symbol, 285, rather than 284's largest extra value.
constexpr std::array<RunSymbol, 256> run_symbols = [] {
    std::array<RunSymbol, 256> symbols{};
    for (std::size_t n = 0; n < symbols.size(); ++n) {
        const auto length = static_cast<std::uint16_t>(n + min_run);
        // Searching down from the last entry lets 258 stop at once on 285. A run of 20 stops at
        // base 19, index 12, giving symbol 269 with two extra bits of value 1. The loop ends
        // because the smallest base, 3, equals the smallest length.
        std::size_t code = length_base.size() - 1;
        while (length_base[code] > length) {
            --code;
        }
        symbols[n] = {static_cast<std::uint16_t>(257 + code), length_extra[code],
                      static_cast<std::uint16_t>(length - length_base[code])};
    }
    return symbols;
}();

// Deflate's bits, first bit lowest, gathered in a word and stored eight bytes at a time; the buffer has
// room for eight bytes past the last one written.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* at) : at_(at) {}

    std::uint8_t* at() const { return at_; }
    // Bits not yet in a whole byte, 0 to 7 after a flush. The cost of a stored block depends on
    // them, since its header is padded to a byte.
    unsigned pending() const { return count_; }
    // Moves the writer to the same place in a reallocated buffer; the pending bits live in the
    // writer and are kept.
    void rebase(std::uint8_t* at) { at_ = at; }

    // At most 56 bits since the last flush.
    void put(std::uint64_t bits, unsigned count) {
        // `bits` must have nothing set above `count`, or it would corrupt whatever is put next. A
        // flush leaves at most 7 bits, so 56 more make 63 and still fit the word.
        bits_ |= bits << count_;
        count_ += count;
    }
    // Stores the whole word but advances only past its full bytes. The partial byte stays in the
    // word and is stored again by the next flush, which is why eight bytes of room are needed even
    // when few bits are pending.
    void flush() {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at_, &bits_, sizeof bits_);
        } else {
            for (unsigned i = 0; i < 8; ++i) {
                at_[i] = static_cast<std::uint8_t>(bits_ >> (8 * i));
            }
        }
        const unsigned bytes = count_ / 8;
        at_ += bytes;
        // Shifting a 64-bit value by 64 is undefined, so a completely full word is cleared
        // separately.
        bits_ = bytes == 8 ? 0 : bits_ >> (8 * bytes);
        count_ %= 8;
    }
    void align() {
        // The bits above the count are already zero, so raising the count to a multiple of 8 pads
        // with zeros. With 3 bits pending it becomes 8 and one byte goes out; with none pending
        // nothing is added.
        count_ = (count_ + 7) / 8 * 8;
        flush();
    }
    // After align(): raw bytes.
    void copy(const std::uint8_t* bytes, std::size_t size) {
        std::memcpy(at_, bytes, size);
        at_ += size;
    }

private:
    std::uint8_t* at_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

// One literal/length code and one distance code, indexed by symbol. The two extra literal/length
// entries are there for the fixed code, which is defined over 288 symbols although the last two
// never occur in data; a block's own codes use the first 286.
struct Tree {
    std::array<std::uint8_t, litlen_symbols + 2> litlen_lengths{};
    std::array<std::uint16_t, litlen_symbols + 2> litlen_codes{};
    std::array<std::uint8_t, distance_symbols> distance_lengths{};
    std::array<std::uint16_t, distance_symbols> distance_codes{};
};

// One code length, or a repeat (16: the last length 3-6 times; 17: 3-10 zeros; 18: 11-138 zeros).
struct LengthSymbol {
    std::uint8_t symbol = 0;
    std::uint8_t extra = 0;
};

constexpr std::array<std::uint8_t, code_length_symbols> code_length_extra_bits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                               0, 0, 0, 0, 0, 0, 2, 3, 7};

// The code lengths of one tree as the header sends them.
void add_length_symbols(std::span<const std::uint8_t> lengths, std::vector<LengthSymbol>& out) {
    for (std::size_t at = 0; at < lengths.size();) {
        const std::uint8_t length = lengths[at];
        std::size_t run = 1;
        while (at + run < lengths.size() && lengths[at + run] == length) {
            ++run;
        }
        at += run;
        if (length == 0) {
            // 150 zeros become an 18 for 138 of them (extra 127) and another for the remaining 12
            // (extra 1). A remainder of 3 to 10 takes a 17, and one or two are sent plainly by the
            // last loop.
            while (run >= 11) {
                const std::size_t take = std::min<std::size_t>(run, 138);
                out.push_back({18, static_cast<std::uint8_t>(take - 11)});
                run -= take;
            }
            if (run >= 3) {
                out.push_back({17, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            // A 16 repeats the length sent before it, so the value itself must go first. Ten
            // lengths of 8 become 8, a 16 for six more (extra 3) and a 16 for the last three
            // (extra 0).
            out.push_back({length, 0});
            --run;
            while (run >= 3) {
                const std::size_t take = std::min<std::size_t>(run, 6);
                out.push_back({16, static_cast<std::uint8_t>(take - 3)});
                run -= take;
            }
        }
        for (; run > 0; --run) {
            out.push_back({length, 0});
        }
    }
}

// A dynamic block's header: how many codes of each tree it gives, and their lengths.
struct DynamicHeader {
    unsigned litlen_count = 0;
    unsigned distance_count = 0;
    unsigned code_length_count = 0;
    std::vector<LengthSymbol> symbols;
    std::array<std::uint8_t, code_length_symbols> lengths{};
    std::array<std::uint16_t, code_length_symbols> codes{};

    // The header's size without the block's three leading bits, which the caller adds. It must
    // count exactly what write_header sends, as the choice of block form and the reserved room
    // rest on it.
    std::uint64_t bits() const {
        std::uint64_t bits = 5 + 5 + 4 + 3 * std::uint64_t{code_length_count};
        for (const LengthSymbol& symbol : symbols) {
            bits += lengths[symbol.symbol] + code_length_extra_bits[symbol.symbol];
        }
        return bits;
    }
};

// Drops unused symbols from the end of a tree, but keeps at least `at_least`, the smallest count
// the header's field can express.
unsigned used_count(std::span<const std::uint8_t> lengths, unsigned at_least) {
    unsigned count = static_cast<unsigned>(lengths.size());
    while (count > at_least && lengths[count - 1] == 0) {
        --count;
    }
    return count;
}

// Fills the header from a tree whose lengths are final. The steps depend on each other: the
// trimmed counts decide which lengths are listed, the list gives the symbol counts, and those give
// the code that the list is sent with.
void make_header(const Tree& tree, DynamicHeader& header) {
    header.litlen_count = used_count({tree.litlen_lengths.data(), litlen_symbols}, 257);
    header.distance_count = used_count(tree.distance_lengths, 1);
    // The same header object serves block after block, so the previous block's list must go first.
    header.symbols.clear();
    add_length_symbols({tree.litlen_lengths.data(), header.litlen_count}, header.symbols);
    add_length_symbols({tree.distance_lengths.data(), header.distance_count}, header.symbols);
    std::array<std::uint32_t, code_length_symbols> counts{};
    for (const LengthSymbol& symbol : header.symbols) {
        ++counts[symbol.symbol];
    }
    huffman_lengths(counts, max_code_length_bits, header.lengths);
    canonical_codes(header.lengths, header.codes);
    header.code_length_count = code_length_symbols;
    // Trailing zero lengths are left out in the header's special order, not by symbol number, so a
    // used symbol late in that order keeps the ones before it. The four-bit field holds the count
    // less 4, hence the lower limit.
    while (header.code_length_count > 4 &&
           header.lengths[code_length_order[header.code_length_count - 1]] == 0) {
        --header.code_length_count;
    }
}

// Expects the block's three leading bits to have been put already; they may still be pending, and
// the first flush takes them along with these 14.
void write_header(const DynamicHeader& header, BitWriter& bits) {
    bits.put(header.litlen_count - 257, 5);
    bits.put(header.distance_count - 1, 5);
    bits.put(header.code_length_count - 4, 4);
    bits.flush();
    for (unsigned i = 0; i < header.code_length_count; ++i) {
        bits.put(header.lengths[code_length_order[i]], 3);
        bits.flush();
    }
    // The largest symbol takes 7 code bits and 7 extra bits, well within the writer's limit for
    // one flush.
    for (const LengthSymbol& symbol : header.symbols) {
        bits.put(header.codes[symbol.symbol], header.lengths[symbol.symbol]);
        bits.put(symbol.extra, code_length_extra_bits[symbol.symbol]);
        bits.flush();
    }
}

// Every token's bits under a tree: a literal's code, or a run's length code, extra bits and the code
// of distance 1.
void token_codes(const Tree& tree, std::array<std::uint64_t, RleDeflater::token_kinds>& codes,
                 std::array<std::uint8_t, RleDeflater::token_kinds>& lengths) {
    // Putting a whole token with one call needs its parts in sending order from the lowest bit up.
    // Kinds that the block doesn't use may get meaningless entries, which is harmless as no token
    // refers to them.
    for (std::size_t token = 0; token < 256; ++token) {
        codes[token] = tree.litlen_codes[token];
        lengths[token] = tree.litlen_lengths[token];
    }
    for (std::size_t n = 0; n < 256; ++n) {
        const RunSymbol& run = run_symbols[n];
        const unsigned length = tree.litlen_lengths[run.symbol];
        // With the fixed codes, a run of 20 has a 7-bit length code, two extra bits from bit 7 and
        // the 5-bit distance code from bit 9, 14 bits in all.
        codes[256 + n] = tree.litlen_codes[run.symbol] | (std::uint64_t{run.extra} << length) |
                         (std::uint64_t{tree.distance_codes[0]} << (length + run.extra_bits));
        lengths[256 + n] = static_cast<std::uint8_t>(length + run.extra_bits + tree.distance_lengths[0]);
    }
}

Tree fixed_tree() {
    Tree tree;
    for (std::size_t symbol = 0; symbol < tree.litlen_lengths.size(); ++symbol) {
        // These lengths are set by the deflate format and known to the decoder, so they are never
        // sent and must not change.
        tree.litlen_lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    }
    tree.distance_lengths.fill(5);
    canonical_codes(tree.litlen_lengths, tree.litlen_codes);
    canonical_codes(tree.distance_lengths, tree.distance_codes);
    return tree;
}

// The bits of a stored copy of `size` bytes, split in blocks of at most 65535, starting `pending` bits
// into a byte.
std::uint64_t stored_bits(std::size_t size, unsigned pending) {
    const std::size_t blocks = std::max<std::size_t>(1, (size + max_stored - 1) / max_stored);
    // The three header bits plus padding to the next byte: 8 bits when nothing is pending, 3 when
    // 5 are pending, 10 when 6 are.
    const std::uint64_t first_header = 3 + (8 - (pending + 3) % 8) % 8;
    // Later blocks start on a byte, so their header and padding take 8 bits; each block adds 32
    // bits for its size and the complement. From a byte boundary, 70000 bytes take two blocks and
    // 8 + 8 + 64 + 560000 = 560080 bits.
    return first_header + (blocks - 1) * 8 + blocks * 32 + std::uint64_t{size} * 8;
}

void write_stored(std::span<const std::uint8_t> bytes, bool final, BitWriter& bits) {
    // The body runs once even for empty input, which then gives one block of size 0, matching the
    // minimum of one block in stored_bits.
    do {
        const std::size_t size = std::min(bytes.size(), max_stored);
        const bool last_piece = size == bytes.size();
        // The block type of a stored block is 0, so only the final bit can be set, and only on the
        // last piece; a decoder stops after the block that carries it.
        bits.put(final && last_piece ? 1 : 0, 3);
        bits.align();
        // The size and its complement, each with the low byte first.
        const std::uint8_t lengths[4] = {
            static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
            static_cast<std::uint8_t>(~size), static_cast<std::uint8_t>(~size >> 8)};
        bits.copy(lengths, sizeof lengths);
        bits.copy(bytes.data(), size);
        bytes = bytes.subspan(size);
    } while (!bytes.empty());
}

// Each position where the byte before and the three from it on are one value starts a run.
bool run_starts(const std::uint8_t* at) {
    return at[0] == at[-1] && at[1] == at[-1] && at[2] == at[-1];
}

// Whether none of the eight positions from `at` on starts a run: their four bytes compared a word at a
// time, a zero byte of `differ` being a run's start. Needs ten bytes from `at` on.
bool no_run_in_eight(const std::uint8_t* at) {
    std::uint64_t before = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    std::memcpy(&before, at - 1, 8);
    std::memcpy(&first, at, 8);
    std::memcpy(&second, at + 1, 8);
    std::memcpy(&third, at + 2, 8);
    // Byte i is zero only if the bytes at i, i + 1 and i + 2 all equal the one at i - 1, the same
    // condition as run_starts.
    const std::uint64_t differ = (before ^ first) | (before ^ second) | (before ^ third);
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    // Subtracting one from each byte sets the top bit of a zero byte. A borrow can also flag a
    // byte above a real zero, but never without one, so the yes-or-no answer is exact in either
    // byte order.
    return ((differ - ones) & ~differ & highs) == 0;
}

// How many bytes from `at` on, at least three and at most `limit`, equal the one before; eight are
// compared a word at a time.
std::size_t run_length(const std::uint8_t* at, std::size_t limit) {
    const std::uint8_t value = at[-1];
    const std::uint64_t repeated = std::uint64_t{value} * 0x0101010101010101;
    // The caller has already compared the first three bytes with run_starts, so counting begins
    // after them.
    std::size_t run = min_run;
    for (; run + 8 <= limit; run += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at + run, 8);
        if (const std::uint64_t differ = word ^ repeated; differ != 0) {
            // The first differing byte in memory is at the low end of the word on little-endian
            // machines and at the high end otherwise. If 18 zero bits come before the first
            // difference, two whole bytes matched.
            const int same_bits = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                             : std::countl_zero(differ);
            return run + static_cast<std::size_t>(same_bits) / 8;
        }
    }
    // Takes the last few bytes before the limit, where a full word would read past it.
    while (run < limit && at[run] == value) {
        ++run;
    }
    return run;
}

// The tokens of one block from `start` on, at most `capacity` of them, counted by kind in four
// interleaved tables (so that repeats of one literal do not wait on each other); returns where the
// block ends.
std::size_t tokenize(std::span<const std::uint8_t> data, std::size_t start, RleDeflater::Token* tokens,
                     std::size_t capacity, std::size_t& token_count,
                     std::array<std::array<std::uint32_t, RleDeflater::token_kinds>, 4>& counts) {
    // The tables still hold the previous block's counts.
    for (auto& table : counts) {
        table.fill(0);
    }
    const std::uint8_t* const bytes = data.data();
    const std::size_t size = data.size();
    RleDeflater::Token* token = tokens;
    RleDeflater::Token* const tokens_end = tokens + capacity;
    std::size_t at = start;
    // Only the very first byte has none before it to compare with. Later blocks start at a higher
    // position, so their runs may repeat the last byte of the block before, which a decoder still
    // has in its window.
    if (at == 0 && size > 0) {
        *token++ = bytes[0];
        ++counts[0][bytes[0]];
        at = 1;
    }
    while (at < size && token != tokens_end) {
        // Ten bytes must be readable and eight tokens must fit. When a run starts somewhere in the
        // eight, the loop goes on one token at a time until it reaches the run.
        if (at + 10 <= size && tokens_end - token >= 8 && no_run_in_eight(bytes + at)) {
            for (std::size_t i = 0; i < 8; ++i) {
                token[i] = bytes[at + i];
                ++counts[i % 4][bytes[at + i]];
            }
            token += 8;
            at += 8;
            continue;
        }
        if (at + min_run <= size && run_starts(bytes + at)) {
            // Long runs are cut at 258 and go on as new runs: 300 equal bytes give a literal,
            // token 511 for 258 bytes and token 294 for the other 41. One or two leftover bytes
            // would become literals.
            const std::size_t run = run_length(bytes + at, std::min(size - at, max_run));
            const auto kind = static_cast<RleDeflater::Token>(256 + run - min_run);
            *token++ = kind;
            ++counts[1][kind];
            at += run;
        } else {
            *token++ = bytes[at];
            ++counts[2][bytes[at]];
            ++at;
        }
    }
    token_count = static_cast<std::size_t>(token - tokens);
    // The first table ends up with the totals, the only one the caller reads.
    for (std::size_t kind = 0; kind < RleDeflater::token_kinds; ++kind) {
        counts[0][kind] += counts[1][kind] + counts[2][kind] + counts[3][kind];
    }
    return at;
}

// The tokens' codes, as many to a flush as fit in the writer's word.
void write_tokens(std::span<const RleDeflater::Token> tokens,
                  const std::array<std::uint64_t, RleDeflater::token_kinds>& codes,
                  const std::array<std::uint8_t, RleDeflater::token_kinds>& lengths, unsigned longest,
                  BitWriter& bits) {
    std::size_t i = 0;
    const std::size_t count = tokens.size();
    // The test uses the longest token present in the block: up to 16 bits allows three to a flush,
    // up to 24 allows two. Together with the 7 bits a flush can leave, a group stays within 56
    // bits.
    if (longest * 3 <= 49) {
        for (; i + 3 <= count; i += 3) {
            bits.put(codes[tokens[i]], lengths[tokens[i]]);
            bits.put(codes[tokens[i + 1]], lengths[tokens[i + 1]]);
            bits.put(codes[tokens[i + 2]], lengths[tokens[i + 2]]);
            bits.flush();
        }
    } else if (longest * 2 <= 49) {
        for (; i + 2 <= count; i += 2) {
            bits.put(codes[tokens[i]], lengths[tokens[i]]);
            bits.put(codes[tokens[i + 1]], lengths[tokens[i + 1]]);
            bits.flush();
        }
    }
    for (; i < count; ++i) {
        bits.put(codes[tokens[i]], lengths[tokens[i]]);
        bits.flush();
    }
}

}  // namespace

// Sized once for a full block, so tokenizing never has to grow it.
RleDeflater::RleDeflater() : tokens_(block_symbols) {}

// `used` is both the place to start and, on return, the end of the output. `out` is usually left
// larger than that, so its size doesn't tell how much was written.
void RleDeflater::deflate(std::span<const std::uint8_t> data, bool last, std::vector<std::uint8_t>& out,
                          std::size_t& used) {
    const Tree fixed = fixed_tree();
    Tree dynamic;
    DynamicHeader header;
    std::array<std::uint64_t, token_kinds> codes{};
    std::array<std::uint8_t, token_kinds> lengths{};
    // Room for `bytes` more bytes and the writer's eight past them.
    const auto reserve = [&](BitWriter& bits, std::uint64_t bytes) {
        // The writer has moved on since `used` was last set, so its position is taken before a
        // resize can invalidate the pointer. Growing by an extra half of the current size keeps
        // reallocations rare over many blocks.
        used = static_cast<std::size_t>(bits.at() - out.data());
        if (out.size() - used < bytes + 16) {
            out.resize(used + static_cast<std::size_t>(bytes) + 16 + out.size() / 2);
        }
        bits.rebase(out.data() + used);
    };
    if (out.size() < used + 16) {
        out.resize(used + 16);
    }
    BitWriter bits(out.data() + used);
    std::size_t start = 0;
    // Runs once even for empty data, so that a stream still gets a block: the fixed form wins
    // there with 10 bits, 3 for the header and 7 for the end of the block, against 40 for stored.
    do {
        std::size_t token_count = 0;
        const std::size_t end = tokenize(data, start, tokens_.data(), block_symbols, token_count, counts_);
        const auto& counts = counts_[0];
        // A block is final only if it also reaches the end of the data; otherwise the decoder
        // would stop at the first one.
        const bool final = last && end == data.size();

        // This block's own codes, from the symbols' counts.
        std::array<std::uint32_t, litlen_symbols> litlen_counts{};
        std::uint32_t runs = 0;
        std::uint64_t extra_bits = 0;
        std::copy_n(counts.begin(), 256, litlen_counts.begin());
        for (std::size_t n = 0; n < 256; ++n) {
            const std::uint32_t count = counts[256 + n];
            // Several run lengths share a symbol and differ only in their extra bits, so their
            // counts add up: runs of 19 to 22 all count for 269.
            litlen_counts[run_symbols[n].symbol] += count;
            runs += count;
            extra_bits += std::uint64_t{count} * run_symbols[n].extra_bits;
        }
        // Each block ends with this symbol exactly once. Without a count it would get no code, and
        // the decoder could not find the end.
        litlen_counts[end_of_block] = 1;
        std::array<std::uint32_t, distance_symbols> distance_counts{};
        // Runs only repeat the previous byte, so distance symbol 0, distance 1, is the only one
        // used.
        distance_counts[0] = runs;
        huffman_lengths(litlen_counts, max_code_bits, {dynamic.litlen_lengths.data(), litlen_symbols});
        canonical_codes({dynamic.litlen_lengths.data(), litlen_symbols},
                        {dynamic.litlen_codes.data(), litlen_symbols});
        huffman_lengths(distance_counts, max_code_bits, dynamic.distance_lengths);
        canonical_codes(dynamic.distance_lengths, dynamic.distance_codes);
        make_header(dynamic, header);

        std::uint64_t dynamic_bits = 3 + header.bits() + extra_bits;
        // Extra bits cost the same under both codes, so they are in both sums; only the fixed form
        // has no header to pay for.
        std::uint64_t fixed_bits = 3 + extra_bits;
        for (std::size_t symbol = 0; symbol < litlen_symbols; ++symbol) {
            dynamic_bits += std::uint64_t{litlen_counts[symbol]} * dynamic.litlen_lengths[symbol];
            fixed_bits += std::uint64_t{litlen_counts[symbol]} * fixed.litlen_lengths[symbol];
        }
        dynamic_bits += std::uint64_t{runs} * dynamic.distance_lengths[0];
        fixed_bits += std::uint64_t{runs} * fixed.distance_lengths[0];
        const std::span<const std::uint8_t> block_bytes = data.subspan(start, end - start);
        // The bits left over from the previous block decide the padding, so this has to be
        // computed before anything of this block is put.
        const std::uint64_t stored = stored_bits(block_bytes.size(), bits.pending());

        // On a tie the stored form wins, and below, the fixed codes win over the block's own.
        if (stored <= std::min(dynamic_bits, fixed_bits)) {
            reserve(bits, stored / 8 + 1);
            write_stored(block_bytes, final, bits);
        } else {
            const bool use_fixed = fixed_bits <= dynamic_bits;
            const Tree& tree = use_fixed ? fixed : dynamic;
            reserve(bits, (use_fixed ? fixed_bits : dynamic_bits) / 8 + 1);
            // The final flag is the lowest bit and the type the two above it: 1 for fixed, 2 for
            // the block's own codes. A final block with its own codes starts with 5, and one with
            // fixed codes that isn't final with 2.
            bits.put((final ? 1 : 0) | ((use_fixed ? 1U : 2U) << 1), 3);
            if (!use_fixed) {
                write_header(header, bits);
            }
            token_codes(tree, codes, lengths);
            unsigned longest = 0;
            for (std::size_t kind = 0; kind < token_kinds; ++kind) {
                // Kinds that don't occur are skipped, so that their longer codes don't reduce the
                // number of tokens put per flush.
                if (counts[kind] != 0) {
                    longest = std::max<unsigned>(longest, lengths[kind]);
                }
            }
            write_tokens({tokens_.data(), token_count}, codes, lengths, longest, bits);
            bits.put(tree.litlen_codes[end_of_block], tree.litlen_lengths[end_of_block]);
            bits.flush();
        }
        start = end;
    } while (start < data.size());
    // Enough for the ending: at most 7 pending bits and 3 header bits fill two bytes, and the
    // empty block's sizes take four more.
    reserve(bits, 8);
    if (last) {
        // The final block has already been written, so only its last byte needs padding.
        bits.align();
    } else {
        // An empty stored block: the data ends on a byte and the stream goes on.
        bits.put(0, 3);
        bits.align();
        const std::uint8_t empty[4] = {0, 0, 0xFF, 0xFF};
        bits.copy(empty, sizeof empty);
    }
    used = static_cast<std::size_t>(bits.at() - out.data());
}

}  // namespace quorvale::library
