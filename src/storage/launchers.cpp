#include "storage/launchers.hpp"

#include "storage/file_access.hpp"

namespace quorvale::storage {

app::Status reveal_in_file_manager(platform::DesktopLauncher& launcher, const std::filesystem::path& item) {
    return launcher.reveal_item(item);
}

app::Status open_in_file_manager(platform::DesktopLauncher& launcher, const std::filesystem::path& folder) {
    if (!is_real_folder(folder)) {
        return app::fail(app::io_error("Could not open the file manager: not a folder"));
    }
    return launcher.open_folder(folder);
}

app::Status open_https_url(platform::DesktopLauncher& launcher, std::string_view address) {
    if (!address.starts_with("https://")) {
        return app::fail(app::io_error("not an https URL"));
    }
    return launcher.open_address(address);
}

app::Status open_mailto_url(platform::DesktopLauncher& launcher, std::string_view address) {
    if (!address.starts_with("mailto:")) {
        return app::fail(app::io_error("not a mailto: URL"));
    }
    return launcher.open_address(address);
}

}  // namespace quorvale::storage
