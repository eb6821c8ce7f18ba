/*
 * Scans UTF-8 text one code point at a time, to look for whitespace or control characters and to
 * cut lists into pieces. Each scan hands its offset to text::next_code_point, which moves it
 * forward, so the loops do not advance it themselves. The pieces are views into the caller's text,
 * which has to outlive them.
 */
#include "net/proxy/proxy_text.hpp"

#include <optional>

#include "text/unicode.hpp"

namespace quorvale::net::proxy_text {
namespace {

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_list_separator(char32_t c) {
    return c == ',' || c == ';' || text::is_white_space(c);
}

// Whether a character of the text passes the test. A malformed byte reads as U+FFFD, which passes none.
template <typename Test>
bool any_char(std::string_view text, Test test) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (test(text::next_code_point(text, offset))) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool has_whitespace(std::string_view text) {
    return any_char(text, text::is_white_space);
}

bool has_control(std::string_view text, bool allow_line_feed) {
    return any_char(text, [&](char32_t c) { return is_control(c) && !(allow_line_feed && c == '\n'); });
}

std::vector<std::string_view> split_list(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::optional<std::size_t> start;
    const auto close = [&](std::size_t end) {
        if (start) {
            const std::string_view piece = text::trim(text.substr(*start, end - *start));
            if (!piece.empty()) {
                pieces.push_back(piece);
            }
            start.reset();
        }
    };
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Kept because decoding moves offset past the separator. For "a, b" the comma closes "a"
        // at 1, the space closes nothing, and the end of the text closes "b".
        const std::size_t at = offset;
        if (is_list_separator(text::next_code_point(text, offset))) {
            close(at);
        } else if (!start) {
            start = at;
        }
    }
    close(text.size());
    return pieces;
}

}  // namespace quorvale::net::proxy_text
