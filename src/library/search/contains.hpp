#pragma once

#include <cstddef>
#include <string_view>

namespace quorvale::library::search {

// Where the needle first occurs in the haystack, or npos; what `std::string_view::find` answers. A text that
// was never read (a recording without a transcript) is an empty view whose data may be null, which is never
// looked into.
std::size_t find_first(std::string_view haystack, std::string_view needle);

// Whether the needle occurs in the haystack.
inline bool contains(std::string_view haystack, std::string_view needle) {
    return find_first(haystack, needle) != std::string_view::npos;
}

}  // namespace quorvale::library::search
