#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvale::text {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the next scalar value of well-formed UTF-8 at `offset`, advancing it; U+FFFD for a bad sequence.
char32_t next_code_point(std::string_view text, std::size_t& offset);
// The same, with none for a bad sequence (past whose first byte `offset` then stands).
std::optional<char32_t> next_scalar_value(std::string_view text, std::size_t& offset);

// Text with every maximal ill-formed part replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The first `count` scalar values (the whole text when it is shorter), never splitting a sequence.
std::string_view first_code_points(std::string_view text, std::size_t count);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t code_point);

// Whether the scalar value has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Trims characters with the Unicode White_Space property.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

}  // namespace quorvale::text
