#pragma once

#include <string>
#include <string_view>

namespace quorvale::text {

// The bytes as UTF-8 with each maximal ill-formed subsequence replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The last `count` scalar values of well-formed UTF-8 text (the whole text when it is shorter).
std::string_view last_code_points(std::string_view text, std::size_t count);

}  // namespace quorvale::text
