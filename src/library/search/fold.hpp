#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/search/growing_buffer.hpp"

namespace quorvale::library::search {

// Text in the form that search compares: lower case, diacritics and Cyrillic letters reduced to Latin
// letters, typographic quotes and dashes made plain, white space collapsed to single spaces (none at
// either end).
struct FoldedText {
    std::string text;
    // One entry per byte of `text`: the byte offset, in the source, of the character that produced it.
    std::vector<std::size_t> source_offsets;
};

FoldedText fold_for_search(std::string_view text);

// The folded string alone, for callers that never map a match back to the source.
std::string fold_text(std::string_view text);
// The same into a buffer whose room is reused.
void fold_text_into(std::string_view text, std::string& out);

// Folds a text handed in as pieces, each of which ends between characters, into `out` as `fold_text` folds
// the pieces joined, and notes whether each piece is well-formed UTF-8. `out` holds the fold once this is
// gone; `finish` comes first.
class PieceFold {
public:
    PieceFold(std::string& out, std::size_t expected_size);

    void add(std::string_view piece);
    // White space between pieces, as a line break is.
    void add_white_space();
    // Takes back a space left at the end; whether every piece was well-formed.
    bool finish();

private:
    GrowingBuffer<std::string> text_;
    bool after_space_ = true;
    bool any_output_ = false;
    bool well_formed_ = true;
};

// Whether runs of Latin letters fold with AVX-512 byte permutes, where the processor has them, or with
// baseline x86-64 code alone; the fold is the same. Tests choose each in turn; `true` only holds where the
// processor has them.
bool fold_uses_avx512();
void set_fold_uses_avx512(bool use);

// The source offset of the character that produced byte `folded_index` of the folded text; the source's
// size when the folded text is not that long.
std::size_t source_offset_of_folded_byte(std::string_view text, std::size_t folded_index);

}  // namespace quorvale::library::search
