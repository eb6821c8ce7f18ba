#pragma once

#include <string.h>

#include <string_view>

namespace quorvale::library::search {

// Whether the needle occurs in the haystack. A text that was never read (a recording without a transcript)
// is an empty view whose data may be null, which memmem must not be given.
inline bool contains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) {
        return true;
    }
    if (haystack.size() < needle.size()) {
        return false;
    }
    return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace quorvale::library::search
