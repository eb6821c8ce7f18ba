#include "text/unicode.hpp"

#include <unicode/uchar.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvale::text {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

struct Step {
    std::size_t length;  // of the scalar value, or of the maximal ill-formed part (at least one byte)
    bool valid;
    char32_t value;  // U+FFFD when not valid
};

// One step of strict decoding at `offset`: no overlong forms, no surrogates, nothing above U+10FFFF.
Step step_at(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[offset + index]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {1, true, lead};
    }
    std::size_t continuation = 0;
    char32_t value = 0;
    // The bounds of the first continuation byte; the others are always 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2, value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3, value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false, replacement_character};
    }
    for (std::size_t index = 1; index <= continuation; ++index) {
        if (offset + index >= text.size()) {
            return {index, false, replacement_character};
        }
        const unsigned char next = byte(index);
        if (next < (index == 1 ? low : 0x80) || next > (index == 1 ? high : 0xBF)) {
            return {index, false, replacement_character};
        }
        value = (value << 6) | (next & 0x3F);
    }
    return {continuation + 1, true, value};
}

// Offset where the last scalar value before `end` starts (the text is assumed well-formed there).
std::size_t previous_start(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    return start;
}

}  // namespace

bool is_white_space(char32_t code_point) {
    return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

// How far eight bytes (the first lowest) that hold only ASCII and whole two-byte sequences may be skipped:
// all eight, or seven when the last starts a sequence that the next word holds the rest of; 0 for any
// other bytes. Each byte's kind is read from its top three bits, all bytes at once.
std::size_t plain_word_length(std::uint64_t word) {
    constexpr std::uint64_t top = 0x8080808080808080ULL;
    const std::uint64_t high = word & top;
    const std::uint64_t bit6 = (word << 1) & top;
    const std::uint64_t bit5 = (word << 2) & top;
    const std::uint64_t continuation = high & ~bit6;  // 0x80 to 0xBF
    const std::uint64_t lead = high & bit6 & ~bit5;   // 0xC0 to 0xDF
    const std::uint64_t longer = high & bit6 & bit5;  // 0xE0 to 0xFF
    // 0xC0 and 0xC1 would start overlong forms: the bytes that the mask turns to zero.
    const std::uint64_t masked = (word ^ 0xC0C0C0C0C0C0C0C0ULL) & 0xFEFEFEFEFEFEFEFEULL;
    const std::uint64_t overlong =
        ~(((masked & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | masked) & top;
    if (longer != 0 || overlong != 0 || continuation != lead << 8) {
        return 0;
    }
    return (lead >> 63) != 0 ? 7 : 8;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t offset = 0; offset < bytes.size();) {
        // European text is mostly ASCII with two-byte letters between: eight bytes at a time while it is.
        if constexpr (std::endian::native == std::endian::little) {
            while (offset + 8 <= bytes.size()) {
                std::uint64_t word = 0;
                std::memcpy(&word, bytes.data() + offset, sizeof word);
                const std::size_t plain = plain_word_length(word);
                if (plain == 0) {
                    break;
                }
                offset += plain;
            }
            if (offset >= bytes.size()) {
                break;
            }
        }
        // Runs of ASCII, the bulk of most texts, are checked eight bytes at a time; a word that holds other
        // bytes is skipped up to the first of them.
        std::uint64_t word = 0;
        if (offset + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + offset, sizeof word);
            const std::uint64_t high = word & 0x8080808080808080ULL;
            if (high == 0) {
                offset += sizeof word;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little) {
                offset += static_cast<std::size_t>(std::countr_zero(high)) / 8;
            }
        }
        const auto lead = static_cast<unsigned char>(bytes[offset]);
        if (lead < 0x80) {
            ++offset;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF && offset + 1 < bytes.size() &&
            is_continuation(static_cast<unsigned char>(bytes[offset + 1]))) {
            offset += 2;
            continue;
        }
        const Step step = step_at(bytes, offset);
        if (!step.valid) {
            return false;
        }
        offset += step.length;
    }
    return true;
}

char32_t next_code_point(std::string_view text, std::size_t& offset) {
    const Step step = step_at(text, offset);
    offset += step.valid ? step.length : 1;
    return step.value;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t offset = 0; offset < bytes.size();) {
        const Step step = step_at(bytes, offset);
        if (step.valid) {
            text.append(bytes.substr(offset, step.length));
        } else {
            append_utf8(text, replacement_character);
        }
        offset += step.length;
    }
    return text;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
        next_code_point(text, end);
    }
    return text.substr(0, end);
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string_view trim_start(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t next = offset;
        if (!is_white_space(next_code_point(text, next))) {
            break;
        }
        offset = next;
    }
    return text.substr(offset);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = previous_start(text, end);
        std::size_t cursor = start;
        const char32_t code_point = next_code_point(text, cursor);
        if (cursor != end || !is_white_space(code_point)) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

}  // namespace quorvale::text
