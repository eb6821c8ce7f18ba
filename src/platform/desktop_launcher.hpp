#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::platform {

// Hands items, folders and addresses to the desktop: the file manager and the default handlers.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;

    // Shows the folder that holds `item` with the item selected where the file manager can.
    virtual base::Status reveal_item(const std::filesystem::path& item) = 0;
    // Opens a folder in the file manager.
    virtual base::Status open_folder(const std::filesystem::path& folder) = 0;
    // Hands an address (https:, mailto:) to the user's default handler.
    virtual base::Status open_address(std::string_view address) = 0;
};

// The launcher of this desktop.
std::shared_ptr<DesktopLauncher> make_desktop_launcher();

}  // namespace quorvale::platform
