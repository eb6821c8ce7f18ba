#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::pipeline {

// One part of a multipart/form-data body.
struct MultipartPart {
    std::string name;
    std::string value;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

// "quorvale-" and two 16-digit hexadecimal values made of the time since the epoch in nanoseconds and a
// process-wide counter, so two boundaries made in the same nanosecond still differ.
std::string multipart_boundary();
// The same from given values: (hi ^ lo) and (lo ^ counter * 0x9E3779B97F4A7C15).
std::string multipart_boundary(unsigned __int128 nanos, std::uint64_t counter);

// The body, nothing escaped; nothing when the boundary occurs in a part's value.
std::optional<std::string> multipart_body(const std::vector<MultipartPart>& parts, std::string_view boundary);

}  // namespace quorvale::pipeline
