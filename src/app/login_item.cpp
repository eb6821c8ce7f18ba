/*
 * Reads and changes the start-at-login setting through two stored functions, and puts a sentence
 * for the user in front of the service's own error text.
 */
#include "app/login_item.hpp"

#include <string>

namespace quorvale::app {

std::shared_ptr<ServiceLoginItem> ServiceLoginItem::over_shell(
    std::shared_ptr<platform::DesktopServices> desktop) {
    // Both closures hold a share of the desktop services, which therefore live at least as long as
    // the login item.
    return std::make_shared<ServiceLoginItem>(
        [desktop] { return desktop->autostart_enabled(); },
        [desktop](bool enabled) { return desktop->set_autostart(enabled); });
}

base::Result<bool> ServiceLoginItem::is_enabled() {
    auto enabled = read_();
    if (!enabled) {
        return base::fail(base::io_error("Could not read the login item: " + enabled.error().message()));
    }
    return *enabled;
}

base::Status ServiceLoginItem::set_enabled(bool enabled) {
    if (auto done = write_(enabled); !done) {
        return base::fail(base::io_error("Could not turn " + std::string(enabled ? "on" : "off") +
                                         " opening at login: " + done.error().message()));
    }
    return {};
}

}  // namespace quorvale::app
