#pragma once

#include <cstddef>
#include <filesystem>

namespace quorvale::platform {

// Kills the processes of this user that run `program` and whose parent runs another executable than this
// process: what a killed run of this program left behind, re-parented to whoever adopts orphans. A child of
// this program, or of another running copy of it, is left alone. Answers how many were killed.
std::size_t end_left_processes(const std::filesystem::path& program);

}  // namespace quorvale::platform
