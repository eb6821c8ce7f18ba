#include "app/windows.hpp"

#include <cstdint>
#include <vector>

#include "app/app_core.hpp"
#include "app/page_events.hpp"
#include "app/shell_snip_window.hpp"
#include "app/state_hooks.hpp"
#include "app/window_placement.hpp"
#include "app/window_set.hpp"
#include "base/failure.hpp"
#include "storage/settings_update.hpp"

namespace quorvale::app {

namespace {

base::Status build_window(platform::Shell& app, const platform::WindowEntry& entry) {
    return app.create_window(entry);
}

bool url_safe(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

base::Status create_app_windows(platform::Shell& app) {
    for (const platform::WindowEntry& entry : window_set()) {
        if (entry.created_by_shell || app.has_window(entry.label)) {
            continue;
        }
        TRY(build_window(app, entry));
    }
    round_window_corners(app);
    return {};
}

void round_window_corners(platform::Shell& app) {
    for (std::string_view label : {window_label::main, window_label::settings, window_label::welcome}) {
        if (app.has_window(label)) {
            (void)app.round_window_corners(label);  // square corners are only a look
        }
    }
}

base::Status open_welcome_window(platform::Shell& app) {
    if (!app.has_window(window_label::welcome)) {
        const platform::WindowEntry* entry = window_set_entry(window_label::welcome);
        if (entry == nullptr) {
            return base::fail(platform::window_not_found(window_label::welcome));
        }
        TRY(build_window(app, *entry));
        round_window_corners(app);
    }
    (void)app.centre_window(window_label::welcome);  // a window left where it opened is as usable
    TRY(app.show_window(window_label::welcome));
    (void)app.focus_window(window_label::welcome);  // shown without focus, the window is a click away
    return {};
}

void finish_welcome_body(platform::Shell& app) {
    if (auto core = app.states().get<AppCore>()) {
        // A flag not saved only shows the welcome window again at the next start.
        (void)core->update_settings(
            [](storage::StoredSettings& stored) { return storage::update_settings_onboarded(stored); });
    }
    if (app.has_window(window_label::welcome)) {
        (void)app.hide_window(window_label::welcome);  // the main window shows either way
    }
    show_main_window(app);
}

std::string settings_url(std::string_view tab) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "settings.html?tab=";
    for (const char character : tab) {
        const auto byte = static_cast<unsigned char>(character);
        if (url_safe(byte)) {
            url += character;
        } else {
            url += '%';
            url += hex[byte >> 4];
            url += hex[byte & 0x0f];
        }
    }
    return url;
}

base::Status open_settings_window(platform::Shell& app, const std::optional<std::string>& tab) {
    const bool existed = app.has_window(window_label::settings);
    if (!existed) {
        const platform::WindowEntry* entry = window_set_entry(window_label::settings);
        if (entry == nullptr) {
            return base::fail(platform::window_not_found(window_label::settings));
        }
        platform::WindowEntry with_tab = *entry;
        if (tab) {
            with_tab.url = settings_url(*tab);
        }
        TRY(build_window(app, with_tab));
    }
    if (app.has_window(window_label::main)) {
        // Behind the settings as far as the shell allows; none of it keeps the settings from opening.
        (void)app.unminimize_window(window_label::main);
        (void)app.show_window(window_label::main);
        (void)app.set_window_enabled(window_label::main, false);
        (void)emit_to(app, window_label::main, ipc::events::settings_open, true);
    }
    (void)app.unminimize_window(window_label::settings);  // whether it comes up is what show_window tells
    TRY(app.show_window(window_label::settings));
    (void)app.focus_window(window_label::settings);  // shown without focus, the window is a click away
    if (tab && existed) {
        return emit_to(app, window_label::settings, ipc::events::settings_tab, *tab);
    }
    return {};
}

void settings_closed(platform::Shell& app) {
    if (!app.has_window(window_label::main)) {
        return;
    }
    // The main window comes back as far as the shell allows; the settings are closed either way.
    (void)app.set_window_enabled(window_label::main, true);
    (void)emit_to(app, window_label::main, ipc::events::settings_open, false);
    if (auto visible = app.window_visible(window_label::main); visible && *visible) {
        (void)app.focus_window(window_label::main);  // shown without focus, the window is a click away
    }
}

void show_main_window(platform::Shell& app) {
    if (!app.has_window(window_label::main)) {
        return;
    }
    // Called from the tray, the menus and the instance guard, none of which has anyone to tell.
    (void)app.unminimize_window(window_label::main);
    (void)app.show_window(window_label::main);
    (void)app.focus_window(window_label::main);
}

bool main_window_in_view(platform::Shell& app) {
    if (!app.has_window(window_label::main)) {
        return false;
    }
    auto visible = app.window_visible(window_label::main);
    if (!visible || !*visible) {
        return false;
    }
    auto focused = app.window_focused(window_label::main);
    return focused && *focused;
}

std::optional<platform::Monitor> monitor_at_cursor(platform::Shell& app) {
    auto cursor = app.cursor_position();
    auto monitors = app.monitors();
    if (!monitors) {
        return std::nullopt;
    }
    if (cursor) {
        if (auto found = monitor_containing(*monitors, *cursor)) {
            return found;
        }
    }
    auto primary = app.primary_monitor();
    if (!primary) {
        return std::nullopt;
    }
    return *primary;
}

void on_window_event(const platform::ShellHandle& app, BlockingPool& pool, std::string_view label,
                     const platform::WindowEvent& event) {
    switch (event.kind) {
        case platform::WindowEvent::Kind::close_requested:
            if (label == window_label::welcome) {
                pool.spawn([app] { finish_welcome_body(*app); });
                return;
            }
            // The pill shows exactly while a recording runs: a close from the window manager (Alt+F4)
            // would leave the recording without it.
            if (label == window_label::pill) {
                return;
            }
            (void)app->hide_window(label);  // a window that would not hide waits for the next close
            if (label == window_label::snip) {
                if (auto snip = app->states().get<ShellSnipWindow>()) {
                    snip->report_closed();
                }
            }
            if (label == window_label::settings) {
                settings_closed(*app);
            }
            return;
        case platform::WindowEvent::Kind::focus_changed:
            if (label == window_label::popup && !event.focused) {
                if (auto quick = app->states().get<QuickStartHooks>()) {
                    pool.spawn([quick] { quick->popup_lost_focus(); });
                }
            }
            return;
        case platform::WindowEvent::Kind::other:
            return;
    }
}

}  // namespace quorvale::app
