#pragma once

#include <cstddef>
#include <filesystem>

namespace quorvale::platform {

// Kills the processes of this user that run `program` and that init or the user's service manager has
// adopted: what a killed run of this program left behind. A child of a running program, this one or any
// other, is left alone. Answers how many were killed.
std::size_t end_left_processes(const std::filesystem::path& program);

}  // namespace quorvale::platform
