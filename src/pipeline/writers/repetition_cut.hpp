#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::pipeline {

// Where the repeated tail of a cut-off answer begins: the byte offset of the second copy of a block of one to
// six lines that repeats to the end (the last, usually broken, line not counted). None when there is none.
std::optional<std::size_t> find_repetition_cut(std::string_view text);

// What two lines must share to count as copies: their words, with every run of digits as one "#".
std::string repetition_line_key(std::string_view line);

}  // namespace quorvale::pipeline
