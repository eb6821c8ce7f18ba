#pragma once

#include <filesystem>
#include <optional>

namespace quorvale::platform {

// The path of this program's own executable, when the system tells it.
std::optional<std::filesystem::path> current_executable();

}  // namespace quorvale::platform
