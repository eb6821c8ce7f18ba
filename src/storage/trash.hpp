#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace quorvale::storage {

// Moves a file or folder to the desktop's trash, where it stays restorable. A failure is AppError::Io
// "Could not move it to the Trash: " and the system's description.
base::Status move_to_trash(const std::filesystem::path& path);

}  // namespace quorvale::storage
