/*
 * Reads the starting offset out of one raw header line and returns nothing as soon as a part does
 * not fit.
 */
#include "net/content_range.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quorvale::net {

std::optional<std::uint64_t> content_range_start(std::string_view line) {
    constexpr std::string_view name = "content-range:";
    // The size check comes first so that std::equal cannot read past a shorter line.
    if (line.size() < name.size() || !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        return std::nullopt;
    }
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    constexpr std::string_view unit = "bytes ";
    if (!value.starts_with(unit)) {
        return std::nullopt;
    }
    value.remove_prefix(unit.size());
    std::uint64_t start = 0;
    const char* const end_of_value = value.data() + value.size();
    const auto [end, error] = std::from_chars(value.data(), end_of_value, start);
    if (error != std::errc() || end == value.data() || end == end_of_value || *end != '-') {
        return std::nullopt;
    }
    return start;
}

}  // namespace quorvale::net
