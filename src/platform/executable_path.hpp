#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvale::platform {

// The path of this program's own executable, when the system tells it.
std::optional<std::filesystem::path> current_executable();

// The regular file of that name in the program's folder; none when there is none.
std::optional<std::filesystem::path> regular_file_beside(const std::filesystem::path& program,
                                                         std::string_view name);

}  // namespace quorvale::platform
