/*
 * Measures and tidies UTF-8 text by stepping through it one code point at a time, with an offset
 * that the decoder moves forward.
 */
#include "pipeline/writers/writer_text.hpp"

#include <unicode/uchar.h>

#include "text/unicode.hpp"

namespace quorvale::pipeline {

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size(); ++count) {
        (void)text::next_code_point(text, offset);  // only the step over the code point counts
    }
    return count;
}

std::string collapse_white_space(std::string_view text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    bool pending_space = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const char32_t code_point = text::next_code_point(text, offset);
        if (u_isUWhiteSpace(static_cast<UChar32>(code_point))) {
            // A run of white space is only remembered here and written before the next visible
            // character, so " a  b " gives "a b": the leading run finds nothing collected, and the
            // trailing one is never written.
            pending_space = !collapsed.empty();
            continue;
        }
        if (pending_space) {
            collapsed.push_back(' ');
            pending_space = false;
        }
        collapsed.append(text.substr(start, offset - start));
    }
    return collapsed;
}

}  // namespace quorvale::pipeline
