#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "platform/desktop_launcher.hpp"

namespace quorvale::storage {

// Shows the item selected in its folder.
base::Status reveal_in_file_manager(platform::DesktopLauncher& launcher, const std::filesystem::path& item);

// Opens a folder; anything that is not a real folder is refused with
// "Could not open the file manager: not a folder".
base::Status open_in_file_manager(platform::DesktopLauncher& launcher, const std::filesystem::path& folder);

// Hands an address that begins with "https://" (exactly) to the default browser; else "not an https URL".
base::Status open_https_url(platform::DesktopLauncher& launcher, std::string_view address);

// Hands an address that begins with "mailto:" (exactly) to the mail handler; else "not a mailto: URL".
base::Status open_mailto_url(platform::DesktopLauncher& launcher, std::string_view address);

}  // namespace quorvale::storage
