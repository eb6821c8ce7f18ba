#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text rules shared by the proxy address, input and bypass-list code. Texts are UTF-8; a byte that does
// not start a valid sequence counts as one character that is neither whitespace nor a control character.
// Trimming and the UTF-8 check are text::trim and text::is_valid_utf8.
namespace quorvale::net::proxy_text {

bool has_whitespace(std::string_view text);
// Whether a control character (U+0000 to U+001F, U+007F to U+009F) occurs; the line feed is let through
// when allow_line_feed is set.
bool has_control(std::string_view text, bool allow_line_feed = false);

// The non-empty pieces between whitespace, "," and ";", each trimmed.
std::vector<std::string_view> split_list(std::string_view text);

}  // namespace quorvale::net::proxy_text
