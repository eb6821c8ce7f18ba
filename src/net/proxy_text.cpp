/*
 * Walks UTF-8 text one character at a time and builds the trimming, splitting and checking rules
 * on that walk. for_each_char decodes at the current offset and hands the result to a visitor,
 * which returns false to stop early. Malformed bytes do not end the walk: they arrive as one-byte
 * items marked invalid. trim and split_list return views into the caller's text, so that text must
 * outlive them.
 */
#include "net/proxy_text.hpp"

#include <cstdint>
#include <optional>

namespace quorvale::net::proxy_text {
namespace {

// The length is at least 1 even for an invalid byte, which is what keeps for_each_char moving.
// Test valid rather than compare with U+FFFD, because a real U+FFFD in the text decodes to the
// same code point.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Decodes one UTF-8 sequence at the start of a non-empty text.
Decoded decode(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The minimum is the smallest code point that needs this many bytes; it lets the check after
    // the loop refuse overlong forms such as C0 80.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {0xFFFD, 1, false};
    }
    if (text.size() < length) {
        return {0xFFFD, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {0xFFFD, 1, false};
        }
        // Appends six payload bits. For C2 A0 the value goes from 0x02 to (0x02 << 6) | 0x20 =
        // 0xA0, the no-break space.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Besides overlong forms, this refuses values past the end of Unicode and the UTF-16
    // surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {0xFFFD, 1, false};
    }
    return {value, length, true};
}

template <typename Visit>
void for_each_char(std::string_view text, Visit visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Decoded d = decode(text.substr(i));
        if (!visit(d, i)) {
            return;
        }
        i += d.length;
    }
}

bool is_list_separator(char32_t c) {
    return c == ',' || c == ';' || is_whitespace(c);
}

}  // namespace

bool is_whitespace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The two bounds start crossed, so empty or all-blank text leaves begin >= end and gives an empty
// view. For " a " they end as 1 and 2.
std::string_view trim(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for_each_char(text, [&](const Decoded& d, std::size_t at) {
        if (!(d.valid && is_whitespace(d.code_point))) {
            begin = std::min(begin, at);
            end = at + d.length;
        }
        return true;
    });
    return begin >= end ? std::string_view{} : text.substr(begin, end - begin);
}

bool has_whitespace(std::string_view text) {
    bool found = false;
    for_each_char(text, [&](const Decoded& d, std::size_t) {
        found = d.valid && is_whitespace(d.code_point);
        return !found;
    });
    return found;
}

bool has_control(std::string_view text, bool allow_line_feed) {
    bool found = false;
    for_each_char(text, [&](const Decoded& d, std::size_t) {
        found = d.valid && is_control(d.code_point) && !(allow_line_feed && d.code_point == '\n');
        return !found;
    });
    return found;
}

bool is_valid_utf8(std::string_view text) {
    bool valid = true;
    for_each_char(text, [&](const Decoded& d, std::size_t) {
        valid = d.valid;
        return valid;
    });
    return valid;
}

// Bytes of multi-byte sequences lie outside A to Z and stay as they are.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// start holds the offset of the open piece and is empty between pieces. In "a, b" the comma closes
// "a" at 1, the space finds nothing open, and "b" opens at 3.
std::vector<std::string_view> split_list(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::optional<std::size_t> start;
    const auto close = [&](std::size_t end) {
        if (start) {
            const std::string_view piece = trim(text.substr(*start, end - *start));
            if (!piece.empty()) {
                pieces.push_back(piece);
            }
            start.reset();
        }
    };
    for_each_char(text, [&](const Decoded& d, std::size_t at) {
        if (d.valid && is_list_separator(d.code_point)) {
            close(at);
        } else if (!start) {
            start = at;
        }
        return true;
    });
    // Closes a last piece that no separator follows.
    close(text.size());
    return pieces;
}

}  // namespace quorvale::net::proxy_text
