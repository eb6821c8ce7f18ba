#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/shell.hpp"

namespace quorvale::platform {

// A menu label in GTK's mnemonic form: the shell's "&x" marker becomes "_x", "&&" one "&", and a plain
// "_" is doubled so that it shows.
std::string gtk_mnemonic_label(std::string_view label);

// The tray icon as a StatusNotifierItem (libayatana-appindicator) with a GtkMenu. Such an item has no
// tooltip, so the tooltip's lines head the menu as disabled items and form the item's title. Where no
// StatusNotifier host answers (no panel), the item stays unseen and the program goes on; that is logged
// once on standard error.
//
// Threading: main thread only, like every GTK object.
class AppIndicatorTray {
public:
    using MenuClicked = std::function<void(std::string_view id)>;

    // The image becomes the item's icon file, in the user's runtime folder.
    static base::Result<std::unique_ptr<AppIndicatorTray>> create(const TrayIcon& icon, MenuClicked clicked);

    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;
    ~AppIndicatorTray();

    // Both replace what was there in the one menu: items that stay keep their widgets, and so the ids the
    // panel knows them by, whatever comes or goes around them.
    void set_menu(std::vector<MenuItem> menu);
    void set_tooltip(std::string tooltip);

private:
    struct Parts;
    explicit AppIndicatorTray(std::unique_ptr<Parts> parts);
    void refresh();
    void build_menu();

    std::unique_ptr<Parts> parts_;
};

}  // namespace quorvale::platform
