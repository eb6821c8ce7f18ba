/*
 * Encodes bytes as Base64: each three bytes become four characters, and a rest of one or two bytes
 * is padded to four.
 */
#include "text/base64.hpp"

namespace quorvale::text {

std::string base64_encode(std::string_view bytes) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    // Going through unsigned char keeps a byte from 0x80 on from being sign-extended over the rest
    // of the group.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
    for (; index + 3 <= bytes.size(); index += 3) {
        const unsigned group = (byte(index) << 16) | (byte(index + 1) << 8) | byte(index + 2);
        out.push_back(alphabet[(group >> 18) & 0x3F]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.push_back(alphabet[(group >> 6) & 0x3F]);
        out.push_back(alphabet[group & 0x3F]);
    }
    const std::size_t left = bytes.size() - index;
    if (left > 0) {
        // A single "M" (0x4D) gives the group 0x4D0000 and the indices 19 and 16, so "TQ==".
        const unsigned group = (byte(index) << 16) | (left == 2 ? byte(index + 1) << 8 : 0);
        out.push_back(alphabet[(group >> 18) & 0x3F]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.push_back(left == 2 ? alphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace quorvale::text
