#pragma once

#include <string>
#include <string_view>

namespace quorvale::text {

// Full Unicode case mappings (one character may become several, as "İ" -> "i̇" or "ß" -> "SS"), without
// language-specific rules. Ill-formed UTF-8 is mapped as U+FFFD.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Only the letters A to Z lowered; every other byte stays as it is.
std::string ascii_lower(std::string_view text);

}  // namespace quorvale::text
