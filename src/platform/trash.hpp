#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace quorvale::platform {

// The name users know the trash by on this desktop.
extern const char* const trash_display_name;

// Moves a file or folder into the desktop's trash, where it stays restorable. The error is Io with the
// system's description of the failure.
base::Status move_to_desktop_trash(const std::filesystem::path& path);

}  // namespace quorvale::platform
