#pragma once

#include <string>
#include <string_view>

namespace quorvale::text {

// Escapes the five characters that matter in HTML text and attribute values.
std::string escape_html(std::string_view text);

}  // namespace quorvale::text
