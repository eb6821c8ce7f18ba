#pragma once

#include <cstddef>
#include <filesystem>

namespace quorvale::testing {

// The access units that the journal of a recording's partial audio file names; 0 before it has any.
std::size_t journaled_units(const std::filesystem::path& partial_audio);

}  // namespace quorvale::testing
