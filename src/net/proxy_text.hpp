#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text rules shared by the proxy address, input and bypass-list code. Texts are UTF-8; a byte that does
// not start a valid sequence counts as one character that is neither whitespace nor a control character.
namespace quorvale::net::proxy_text {

// The Unicode White_Space set.
bool is_whitespace(char32_t c);
// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);

// The text without Unicode whitespace at either end.
std::string_view trim(std::string_view text);

bool has_whitespace(std::string_view text);
// Whether a control character occurs; the line feed is let through when allow_line_feed is set.
bool has_control(std::string_view text, bool allow_line_feed = false);
bool is_valid_utf8(std::string_view text);

std::string ascii_lower(std::string_view text);

// The non-empty pieces between whitespace, "," and ";", each trimmed.
std::vector<std::string_view> split_list(std::string_view text);

}  // namespace quorvale::net::proxy_text
