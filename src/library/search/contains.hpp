#pragma once

#include <string_view>

namespace quorvale::library::search {

// Whether the needle occurs in the haystack. A text that was never read (a recording without a transcript)
// is an empty view whose data may be null, which is never looked into.
bool contains(std::string_view haystack, std::string_view needle);

}  // namespace quorvale::library::search
