#include "platform/linux/appindicator_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <system_error>

#include "base/failure.hpp"
#include "platform/linux/glib_ptr.hpp"
#include "platform/linux/gtk_menu_rows.hpp"

namespace quorvale::platform {

namespace {

constexpr const char* icon_name = "quorvale-tray";

base::AppError tray_error(std::string text) {
    return base::AppError(base::AppError::Kind::Io, std::move(text));
}

// The icon file's folder in the user's runtime folder. One program runs per user, so the file is simply
// rewritten at each start, and a program that is killed leaves nothing new behind.
base::Result<std::filesystem::path> icon_folder() {
    const std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / "quorvale-tray";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return base::fail(tray_error("cannot make the tray icon's folder: " + error.message()));
    }
    return folder;
}

base::Status write_icon(const TrayIcon& icon, const std::filesystem::path& file) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
        return base::fail(tray_error("the tray image is not width × height RGBA pixels"));
    }
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    GErrorSlot error;
    if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", error.out(), nullptr)) {
        return base::fail(tray_error(std::string("cannot write the tray icon: ") + error.message()));
    }
    return {};
}

}  // namespace

std::string gtk_mnemonic_label(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        if (c == '_') {
            out += "__";
        } else if (c == '&' && i + 1 < label.size()) {
            out += label[i + 1] == '&' ? '&' : '_';
            if (label[i + 1] == '&') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

struct AppIndicatorTray::Parts {
    GObjectPtr<GDBusConnection> bus;  // null where no session bus answers
    MenuClicked clicked;
    AppIndicator* indicator = nullptr;  // our reference
    GtkWidget* menu = nullptr;          // our reference, sunk
    std::vector<MenuItem> items;
    std::string tooltip;
    std::vector<ShownRow> shown;  // the rows of the menu: the status lines, a separator, then the items
    bool told_unseen = false;
};

namespace {

void on_connection_changed(AppIndicator*, gboolean connected, gpointer told_unseen) {
    auto* told = static_cast<bool*>(told_unseen);
    if (!connected && !*told) {
        *told = true;
        std::fputs(
            "Quorvale: no StatusNotifier host answers (no panel shows tray icons), so the tray icon stays "
            "unseen; start Quorvale again to bring its window forward.\n",
            stderr);
    }
}

std::vector<std::string> status_lines(std::string_view tooltip) {
    std::vector<std::string> lines;
    while (!tooltip.empty()) {
        const auto end = tooltip.find('\n');
        lines.emplace_back(tooltip.substr(0, end));
        tooltip = end == std::string_view::npos ? std::string_view() : tooltip.substr(end + 1);
    }
    return lines;
}

// The status lines head the menu as rows of their own, then a separator, then the items.
std::vector<MenuRow> menu_rows(const std::string& tooltip, const std::vector<MenuItem>& items) {
    std::vector<MenuRow> rows;
    for (std::string& line : status_lines(tooltip)) {
        rows.push_back({{MenuItem::Kind::action, {}, std::move(line), false, {}}, true});
    }
    if (!tooltip.empty()) {
        rows.push_back({{MenuItem::Kind::separator, {}, {}, true, {}}, false});
    }
    for (MenuRow& row : item_rows(items)) {
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

base::Result<std::unique_ptr<AppIndicatorTray>> AppIndicatorTray::create(const TrayIcon& icon,
                                                                         MenuClicked clicked) {
    auto folder = TRY(icon_folder());
    TRY(write_icon(icon, folder / (std::string(icon_name) + ".png")));
    auto parts = std::make_unique<Parts>();
    // The indicator fetches the session bus while it watches for the StatusNotifier watcher, and uses the
    // bus as soon as the watcher shows up: when the watcher wins that race, the item is never registered.
    // With the bus open beforehand, the bus is always there first.
    GErrorSlot no_bus;
    parts->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, no_bus.out()));
    parts->clicked = std::move(clicked);
    parts->indicator = app_indicator_new_with_path(icon.id.c_str(), icon_name,
                                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (parts->indicator == nullptr) {
        return base::fail(tray_error("the tray icon could not be made"));
    }
    g_signal_connect(parts->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(on_connection_changed), &parts->told_unseen);
    parts->items = icon.menu;
    parts->tooltip = icon.tooltip;
    std::unique_ptr<AppIndicatorTray> tray(new AppIndicatorTray(std::move(parts)));
    tray->build_menu();
    app_indicator_set_status(tray->parts_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

AppIndicatorTray::AppIndicatorTray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

AppIndicatorTray::~AppIndicatorTray() {
    g_signal_handlers_disconnect_by_data(parts_->indicator, &parts_->told_unseen);
    g_object_unref(parts_->indicator);
    if (parts_->menu != nullptr) {
        gtk_widget_destroy(parts_->menu);
        g_object_unref(parts_->menu);
    }
}

void AppIndicatorTray::set_menu(std::vector<MenuItem> menu) {
    if (menu == parts_->items) {
        return;
    }
    parts_->items = std::move(menu);
    refresh();
}

void AppIndicatorTray::set_tooltip(std::string tooltip) {
    if (tooltip == parts_->tooltip) {
        return;
    }
    parts_->tooltip = std::move(tooltip);
    refresh();
}

// A panel reaches the rows by ids that a new menu would give out afresh, so that a click on the menu it
// has just shown would land on none: the menu is made once, and the rows that stay keep their widgets.
void AppIndicatorTray::refresh() {
    update_rows(GTK_MENU_SHELL(parts_->menu), parts_->shown, menu_rows(parts_->tooltip, parts_->items),
                &parts_->clicked);
    app_indicator_set_title(parts_->indicator, parts_->tooltip.c_str());
}

void AppIndicatorTray::build_menu() {
    parts_->menu = gtk_menu_new();
    g_object_ref_sink(parts_->menu);
    parts_->shown = append_rows(GTK_MENU_SHELL(parts_->menu), menu_rows(parts_->tooltip, parts_->items),
                                &parts_->clicked);
    gtk_widget_show_all(parts_->menu);
    app_indicator_set_menu(parts_->indicator, GTK_MENU(parts_->menu));
    app_indicator_set_title(parts_->indicator, parts_->tooltip.c_str());
}

}  // namespace quorvale::platform
