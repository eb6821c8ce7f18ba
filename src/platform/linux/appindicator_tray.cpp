#include "platform/linux/appindicator_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/failure.hpp"
#include "platform/linux/glib_ptr.hpp"

namespace quorvale::platform {

namespace {

constexpr const char* icon_name = "quorvale-tray";
constexpr const char* item_id_key = "quorvale-menu-id";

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

namespace {

// The widget of one shown item, and those of its submenu's items.
struct ShownItem {
    GtkWidget* widget = nullptr;
    std::vector<ShownItem> items;
};

}  // namespace

struct AppIndicatorTray::Parts {
    GObjectPtr<GDBusConnection> bus;  // null where no session bus answers
    MenuClicked clicked;
    AppIndicator* indicator = nullptr;  // our reference
    GtkWidget* menu = nullptr;          // our reference, sunk
    std::vector<MenuItem> items;
    std::string tooltip;
    // The widgets of the menu shown: the status lines, then the items.
    std::vector<GtkWidget*> shown_lines;
    std::vector<ShownItem> shown_items;
    std::vector<MenuItem> shown_menu;  // what the widgets show
    bool told_unseen = false;
};

namespace {

void on_activate(GtkMenuItem* item, gpointer clicked) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    if (id != nullptr) {
        (*static_cast<AppIndicatorTray::MenuClicked*>(clicked))(id);
    }
}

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

std::vector<ShownItem> append_items(GtkMenuShell* shell, const std::vector<MenuItem>& items,
                                    AppIndicatorTray::MenuClicked* clicked) {
    std::vector<ShownItem> shown;
    for (const auto& entry : items) {
        ShownItem item;
        if (entry.kind == MenuItem::Kind::separator) {
            item.widget = gtk_separator_menu_item_new();
        } else {
            item.widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic_label(entry.label).c_str());
            gtk_widget_set_sensitive(item.widget, entry.enabled ? TRUE : FALSE);
            if (entry.kind == MenuItem::Kind::submenu) {
                GtkWidget* submenu = gtk_menu_new();
                item.items = append_items(GTK_MENU_SHELL(submenu), entry.items, clicked);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item.widget), submenu);
            } else {
                g_object_set_data_full(G_OBJECT(item.widget), item_id_key, g_strdup(entry.id.c_str()),
                                       g_free);
                g_signal_connect(item.widget, "activate", G_CALLBACK(on_activate), clicked);
            }
        }
        gtk_menu_shell_append(shell, item.widget);
        shown.push_back(std::move(item));
    }
    return shown;
}

// Whether shown widgets of one menu can show `now` in place: as many items, of the same kinds.
bool same_kinds(const std::vector<MenuItem>& was, const std::vector<MenuItem>& now) {
    return std::ranges::equal(
        was, now, [](const MenuItem& left, const MenuItem& right) { return left.kind == right.kind; });
}

void set_label_if_changed(GtkWidget* widget, const std::string& label, bool mnemonic) {
    const char* shown = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    if (shown == nullptr || label != shown) {
        gtk_menu_item_set_label(GTK_MENU_ITEM(widget), label.c_str());
    }
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), mnemonic ? TRUE : FALSE);
}

// Brings the shown widgets of one menu to its new items, keeping every widget whose place and kind stay,
// and with it the id the panel knows it by: labels, sensitivity and an action's id change in place, and a
// submenu whose items no longer fit is filled anew. False when the menu itself no longer fits.
bool update_items(std::vector<ShownItem>& shown, const std::vector<MenuItem>& was,
                  const std::vector<MenuItem>& now, AppIndicatorTray::MenuClicked* clicked) {
    if (!same_kinds(was, now)) {
        return false;
    }
    for (std::size_t index = 0; index < now.size(); ++index) {
        const MenuItem& entry = now[index];
        if (entry.kind == MenuItem::Kind::separator) {
            continue;
        }
        GtkWidget* widget = shown[index].widget;
        set_label_if_changed(widget, gtk_mnemonic_label(entry.label), true);
        if (static_cast<bool>(gtk_widget_get_sensitive(widget)) != entry.enabled) {
            gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
        }
        if (entry.kind == MenuItem::Kind::action) {
            if (entry.id != was[index].id) {
                g_object_set_data_full(G_OBJECT(widget), item_id_key, g_strdup(entry.id.c_str()), g_free);
            }
        } else if (!update_items(shown[index].items, was[index].items, entry.items, clicked)) {
            GtkWidget* submenu = gtk_menu_new();
            shown[index].items = append_items(GTK_MENU_SHELL(submenu), entry.items, clicked);
            gtk_widget_show_all(submenu);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        }
    }
    return true;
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
    tray->rebuild();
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

// A panel reaches the items by ids that a new menu would give out afresh, so that a click on the menu it
// has just shown would land on none: the widgets of items that keep their places stay.
void AppIndicatorTray::refresh() {
    const std::vector<std::string> lines = status_lines(parts_->tooltip);
    if (parts_->menu == nullptr || lines.size() != parts_->shown_lines.size() ||
        !update_items(parts_->shown_items, parts_->shown_menu, parts_->items, &parts_->clicked)) {
        rebuild();
        return;
    }
    for (std::size_t index = 0; index < lines.size(); ++index) {
        set_label_if_changed(parts_->shown_lines[index], lines[index], false);
    }
    parts_->shown_menu = parts_->items;
    app_indicator_set_title(parts_->indicator, parts_->tooltip.c_str());
}

void AppIndicatorTray::rebuild() {
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    // The status lines are the system's text, not labels: shown as they are, with no mnemonic.
    std::vector<GtkWidget*> shown_lines;
    for (const std::string& text : status_lines(parts_->tooltip)) {
        GtkWidget* line = gtk_menu_item_new_with_label(text.c_str());
        gtk_widget_set_sensitive(line, FALSE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), line);
        shown_lines.push_back(line);
    }
    if (!parts_->tooltip.empty()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    }
    parts_->shown_items = append_items(GTK_MENU_SHELL(menu), parts_->items, &parts_->clicked);
    parts_->shown_lines = std::move(shown_lines);
    parts_->shown_menu = parts_->items;
    gtk_widget_show_all(menu);
    app_indicator_set_menu(parts_->indicator, GTK_MENU(menu));
    app_indicator_set_title(parts_->indicator, parts_->tooltip.c_str());
    if (parts_->menu != nullptr) {
        gtk_widget_destroy(parts_->menu);
        g_object_unref(parts_->menu);
    }
    parts_->menu = menu;
}

}  // namespace quorvale::platform
