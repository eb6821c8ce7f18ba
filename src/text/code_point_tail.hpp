#pragma once

#include <cstddef>
#include <string_view>

namespace quorvale::text {

// The last `count` scalar values of well-formed UTF-8 text (the whole text when it is shorter).
std::string_view last_code_points(std::string_view text, std::size_t count);

}  // namespace quorvale::text
