/*
 * Describes the program's windows as plain data, from which callers have the real ones built. The
 * list is made on the first call of window_set and not changed afterwards; later calls give a view
 * of the same vector, and window_set_entry searches that view by label. Views and entry pointers
 * therefore stay valid until the program's statics are destroyed. A caller that needs a variation
 * copies the entry first, as open_settings_window does to put a tab in the address.
 */
#include "app/window_set.hpp"

#include <string>
#include <vector>

namespace quorvale::app {

namespace {

using platform::LogicalSize;
using platform::RgbColour;
using platform::WindowEntry;
using platform::WindowTheme;

constexpr RgbColour near_black{0x0b, 0x0b, 0x0c};

std::vector<WindowEntry> make_window_set() {
    WindowEntry main{.label = std::string(window_label::main),
                     .url = "index.html",
                     .title = "Quorvale",
                     .size = {1120, 720},
                     .min_size = LogicalSize{900, 600}};
    main.transparent = true;
    main.theme = WindowTheme::dark;
    main.backdrop = true;
    main.acts_on_first_click = true;

    WindowEntry settings{.label = std::string(window_label::settings),
                         .url = "settings.html",
                         .title = "Settings",
                         .size = {760, 620},
                         .min_size = LogicalSize{640, 520}};
    settings.centred = true;
    settings.theme = WindowTheme::dark;
    // The owner is named by its label, and main stands before settings in the list, so a pass in
    // list order reaches the owner first.
    settings.owner = std::string(window_label::main);

    WindowEntry welcome{.label = std::string(window_label::welcome),
                        .url = "welcome.html",
                        .title = "Welcome to Quorvale",
                        .size = {880, 620}};
    welcome.resizable = false;
    welcome.maximizable = false;
    welcome.minimizable = false;
    welcome.centred = true;
    welcome.theme = WindowTheme::dark;
    welcome.background = near_black;

    // The three small windows float above the others on every workspace, out of the taskbar.
    auto floating = [](std::string_view label, std::string url, std::string title, LogicalSize size) {
        WindowEntry entry{
            .label = std::string(label), .url = std::move(url), .title = std::move(title), .size = size};
        entry.resizable = false;
        entry.always_on_top = true;
        entry.all_workspaces = true;
        entry.skip_taskbar = true;
        entry.background = near_black;
        return entry;
    };
    WindowEntry popup = floating(window_label::popup, "popup.html", "Quorvale quick start", {420, 300});
    WindowEntry pill = floating(window_label::pill, "pill.html", "Quorvale recording", {260, 44});
    pill.acts_on_first_click = true;
    WindowEntry snip = floating(window_label::snip, "snip.html", "Quorvale screenshot", {800, 600});
    snip.shadow = false;
    // Replaces the near_black that floating has set, so the overrides for one window must follow
    // its call.
    snip.background = RgbColour{0, 0, 0};
    snip.picture_under_page = true;  // the frozen screen, drawn by the shell beneath the page
    snip.acts_on_first_click = true;

    return {main, settings, welcome, popup, pill, snip};
}

}  // namespace

std::span<const WindowEntry> window_set() {
    // The language runs this initialiser once, even when several threads make the first call
    // together: the others wait for it.
    static const std::vector<WindowEntry> entries = make_window_set();
    return entries;
}

const WindowEntry* window_set_entry(std::string_view label) {
    for (const WindowEntry& entry : window_set()) {
        if (entry.label == label) {
            // The loop variable is a reference, so this address lies in the static vector; with a
            // copy it would dangle on return.
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace quorvale::app
