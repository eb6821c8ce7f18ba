#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvale::pipeline {

// The number of characters (Unicode scalar values) of UTF-8 text; each ill-formed byte counts as one.
std::size_t character_count(std::string_view text);

// The words of a text, split at runs of Unicode white space and joined with single spaces.
std::string collapse_white_space(std::string_view text);

}  // namespace quorvale::pipeline
