/*
 * Passes items, folders and addresses on to the desktop through the DesktopLauncher that the
 * caller supplies. The folder and address openers test their argument first and return an error
 * without touching the launcher when the test fails. Revealing an item has no test of its own.
 * Otherwise the launcher's status is returned unchanged.
 */
#include "storage/launchers.hpp"

#include "storage/file_access.hpp"

namespace quorvale::storage {

base::Status reveal_in_file_manager(platform::DesktopLauncher& launcher, const std::filesystem::path& item) {
    return launcher.reveal_item(item);
}

base::Status open_in_file_manager(platform::DesktopLauncher& launcher, const std::filesystem::path& folder) {
    if (!is_real_folder(folder)) {
        return base::fail(base::io_error("Could not open the file manager: not a folder"));
    }
    return launcher.open_folder(folder);
}

base::Status open_https_url(platform::DesktopLauncher& launcher, std::string_view address) {
    if (!address.starts_with("https://")) {
        return base::fail(base::io_error("not an https URL"));
    }
    return launcher.open_address(address);
}

base::Status open_mailto_url(platform::DesktopLauncher& launcher, std::string_view address) {
    if (!address.starts_with("mailto:")) {
        return base::fail(base::io_error("not a mailto: URL"));
    }
    return launcher.open_address(address);
}

}  // namespace quorvale::storage
