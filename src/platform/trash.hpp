#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quorvale::platform {

// The name users know the trash by on this desktop.
extern const char* const trash_display_name;

// Moves a file or folder into the desktop's trash, where it stays restorable. The error is the system's
// description of the failure.
std::expected<void, std::string> move_to_desktop_trash(const std::filesystem::path& path);

}  // namespace quorvale::platform
