#pragma once

#include <string>
#include <vector>

namespace quorvale::testing {

// The items of a list that a peer program records NUL-terminated, such as its argv or its environment.
inline std::vector<std::string> split_at_nul(const std::string& bytes) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        items.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

}  // namespace quorvale::testing
