#include "text/unicode.hpp"

#include <unicode/uchar.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/byte_blocks.hpp"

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

// Whether sixteen bytes hold only ASCII and whole two-byte sequences, where `carry` says that the block
// before ended with the lead byte of a sequence; it is then set for this block's last byte.
bool is_plain_block(ByteBlock block, bool& carry) {
    const std::uint32_t high = top_bits(block);
    // 0xC0 and 0xC1 would start overlong forms, and 0xE0 on starts longer ones.
    const std::uint32_t lead = bytes_in(block, 0xC2, 0xDF);
    const std::uint32_t continuation = bytes_in(block, 0x80, 0xBF);
    const std::uint32_t expected = ((lead << 1) | (carry ? 1U : 0U)) & ((1U << block_size) - 1);
    if ((high & ~lead & ~continuation) != 0 || continuation != expected) {
        return false;
    }
    carry = (lead >> (block_size - 1)) != 0;
    return true;
}

}  // namespace

bool is_white_space(char32_t code_point) {
    // ASCII, which most text is, answered here rather than by a call into ICU: tab to carriage return, and
    // the space, as ICU answers for them.
    if (code_point < 0x80) {
        return (code_point >= U'\t' && code_point <= U'\r') || code_point == U' ';
    }
    return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t offset = 0; offset < bytes.size();) {
        // European text is mostly ASCII with two-byte letters between: sixteen bytes at a time while it is.
        // The blocks are checked one after the other without waiting on each other's answer; a sequence
        // cut by the end of the last block is left whole to the checks below, which a block that failed
        // reaches at its first byte that is not ASCII.
        bool carry = false;
        while (offset + block_size <= bytes.size() &&
               is_plain_block(load_block(bytes.data() + offset), carry)) {
            offset += block_size;
        }
        if (carry) {
            --offset;
        } else if (offset + block_size <= bytes.size()) {
            constexpr std::uint32_t last = 1U << (block_size - 1);
            offset += first_byte(top_bits(load_block(bytes.data() + offset)) | last);
        }
        if (offset >= bytes.size()) {
            break;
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

std::optional<char32_t> next_scalar_value(std::string_view text, std::size_t& offset) {
    const Step step = step_at(text, offset);
    offset += step.valid ? step.length : 1;
    if (!step.valid) {
        return std::nullopt;
    }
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
