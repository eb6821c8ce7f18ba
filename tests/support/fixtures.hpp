#pragma once

#include <filesystem>
#include <string_view>

namespace quorvale::testing {

// A file under tests/fixtures/ of the source tree.
std::filesystem::path fixture_path(std::string_view relative);

}  // namespace quorvale::testing
