/*
 * Cleans and checks an API key: trims it, tests its length in bytes and its encoding, then walks
 * it by code point.
 */
#include "storage/api_key_check.hpp"

#include <unicode/uchar.h>

#include "text/unicode.hpp"

namespace quorvale::storage {

base::Result<std::string> validate_api_key(std::string_view key) {
    const std::string_view trimmed = text::trim(key);
    if (trimmed.size() < 8 || trimmed.size() > 512 || !text::is_valid_utf8(trimmed)) {
        return base::fail(base::AppError::Kind::InvalidApiKey);
    }
    // next_code_point moves offset on, so the loop has no step of its own.
    for (std::size_t offset = 0; offset < trimmed.size();) {
        const char32_t c = text::next_code_point(trimmed, offset);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || u_isUWhiteSpace(static_cast<UChar32>(c))) {
            return base::fail(base::AppError::Kind::InvalidApiKey);
        }
    }
    return std::string(trimmed);
}

}  // namespace quorvale::storage
