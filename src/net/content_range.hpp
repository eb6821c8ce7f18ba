#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvale::net {

// The first byte of a partial answer from its header line, "Content-Range: bytes 100-999/1000" giving 100
// (the name in any letter case); none for any other line or a value that does not read.
std::optional<std::uint64_t> content_range_start(std::string_view header_line);

}  // namespace quorvale::net
