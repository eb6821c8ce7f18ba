#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvale::library::search {

// The folded terms of a free-text query: words, and phrases in quotation marks (U+0022, or U+201C and
// U+201E opening, U+0022, U+201C or U+201D closing; an unclosed phrase runs to the end). Each term once, in
// the order of its first appearance; empty terms are dropped.
std::vector<std::string> parse_search_query(std::string_view query);

}  // namespace quorvale::library::search
