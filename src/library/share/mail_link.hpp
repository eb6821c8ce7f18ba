#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvale::library::share {

// Every byte but ASCII letters, digits and "-._~" as "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

// "mailto:?subject=…&body=…". The body is trimmed, its line breaks made CR LF, and, when its encoding is
// longer than 1600 bytes, cut after a word and ended with "…", so that mail programs take the link.
std::string build_mailto_url(std::string_view subject, std::string_view body);

// The meta line alone, or the meta line, a blank line and the written document without its screenshots.
std::string mail_body_text(std::string_view meta, const std::optional<std::string>& document);

}  // namespace quorvale::library::share
