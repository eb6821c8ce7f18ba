#pragma once

#include <cstdint>
#include <string>

namespace quorvale::net::update {

// The status code and its standard reason phrase ("404 Not Found"); the code alone when it has none.
std::string status_with_reason(std::uint16_t status);

}  // namespace quorvale::net::update
