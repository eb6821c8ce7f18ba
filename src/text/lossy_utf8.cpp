/*
 * Turns arbitrary bytes into well-formed UTF-8 and takes tails from such text. The decoder gets a
 * length from the lead byte, accepts the bytes after it while they fit, then copies the sequence
 * if it is whole or writes one replacement for the accepted part. It goes on at the byte that did
 * not fit, so valid text after a bad part is kept.
 */
#include "text/lossy_utf8.hpp"

namespace quorvale::text {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the sequence that a lead byte announces, 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could start only overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    // A lead byte from 0xF5 on would stand for a value above U+10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The range the second byte must lie in; it excludes overlongs, surrogates and values above U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char byte) {
    switch (lead) {
        case 0xE0:
            return byte >= 0xA0 && byte <= 0xBF;
        case 0xED:
            return byte >= 0x80 && byte <= 0x9F;
        case 0xF0:
            return byte >= 0x90 && byte <= 0xBF;
        case 0xF4:
            return byte >= 0x80 && byte <= 0x8F;
        default:
            return byte >= 0x80 && byte <= 0xBF;
    }
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[offset]);
        const std::size_t length = sequence_length(lead);
        if (length == 0) {
            out.append(replacement);
            ++offset;
            continue;
        }
        std::size_t taken = 1;
        while (taken < length && offset + taken < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[offset + taken]);
            const bool fits = taken == 1 ? second_byte_fits(lead, byte) : (byte >= 0x80 && byte <= 0xBF);
            if (!fits) {
                break;
            }
            ++taken;
        }
        // E2 82 41 stops at 41 with `taken` at 2: one U+FFFD stands for E2 82, and 41 is read next
        // as "A". A sequence cut by the end of the input is replaced in the same way.
        if (taken == length) {
            out.append(bytes.substr(offset, length));
        } else {
            out.append(replacement);
        }
        offset += taken;
    }
    return out;
}

std::string_view last_code_points(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    std::size_t taken = 0;
    while (start > 0 && taken < count) {
        --start;
        // Continuation bytes are passed without being counted, so the walk stops on a lead byte
        // and splits no character.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            ++taken;
        }
    }
    return text.substr(start);
}

}  // namespace quorvale::text
