#include <cstdint>

#include "library/search/fold_run.hpp"
#include "text/byte_blocks.hpp"

namespace quorvale::library::search {
namespace {

// Upper-case ASCII letters made lower case; every other byte kept.
text::ByteBlock lower_case_ascii(text::ByteBlock block) {
    return block | (reinterpret_cast<text::ByteBlock>(text::lanes_in(block, 'A', 'Z')) & text::splat(0x20));
}

}  // namespace

// Sixteen bytes are taken at once while all of them fold to themselves made lower case: ASCII that is not white space, or a single
// plain space that does not follow one. The block is written whole and the bytes after the first that does
// not are written over.
PlainRun fold_plain_run_baseline(std::string_view rest, char* const out_begin, bool& after_space) {
    // Written without helpers that take its variables by reference, which the compiler would keep in memory
    // rather than in registers.
    const TwoByteFolds& folds = two_byte_folds();
    const std::size_t size = rest.size();
    char* out = out_begin;
    std::size_t index = 0;
    bool space_before = after_space;
    while (index < size) {
        if (index + text::block_size <= size) {
            const text::ByteBlock block = text::load_block(rest.data() + index);
            const std::uint32_t space = text::bytes_equal(block, ' ');
            const std::uint32_t not_plain = text::top_bits(block) | (text::bytes_in(block, 0, ' ') & ~space) |
                                            (space & ((space << 1) | (space_before ? 1U : 0U)));
            text::store_block(out, lower_case_ascii(block));
            if (not_plain == 0) {
                index += text::block_size;
                out += text::block_size;
                space_before = (space >> (text::block_size - 1)) != 0;
                continue;
            }
            const std::size_t plain = text::first_byte(not_plain);
            index += plain;
            out += plain;
            if (plain > 0) {
                space_before = ((space >> (plain - 1)) & 1) != 0;
            }
        }
        if (!fold_plain_character(rest, folds, index, out, space_before)) {
            break;
        }
    }
    after_space = space_before;
    return {index, static_cast<std::size_t>(out - out_begin)};
}

}  // namespace quorvale::library::search
