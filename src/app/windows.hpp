#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/blocking_pool.hpp"
#include "base/error.hpp"
#include "platform/shell.hpp"

// The core's window operations. Each asks the shell for the window by label and does nothing more when
// there is none, unless it says otherwise; failed requests are dropped unless a result says otherwise.
namespace quorvale::app {

// Builds every window of the window set that the shell does not build itself and that does not exist
// yet, hidden; then rounds the corners. The first build failure is returned.
base::Status create_app_windows(platform::Shell& app);

// Rounded corners for "main", "settings" and "welcome", where they exist; failures are dropped.
void round_window_corners(platform::Shell& app);

// Shows Welcome centred and focused, building it first when it is missing.
base::Status open_welcome_window(platform::Shell& app);

// Onboarding is finished: records it in the settings, hides Welcome and shows the main window.
void finish_welcome_body(platform::Shell& app);

// "settings.html?tab=" and the tab, every byte but A-Z a-z 0-9 - . _ ~ written as %XX.
std::string settings_url(std::string_view tab);

// Shows Settings (built with the tab in its address when it is missing) and disables the main window,
// which is told "settings-open" true; an existing window is told the tab with "settings-tab".
base::Status open_settings_window(platform::Shell& app, const std::optional<std::string>& tab);

// Settings has gone: the main window takes input again, hears "settings-open" false, and gets the focus
// when it is visible.
void settings_closed(platform::Shell& app);

// Restores, shows and focuses the main window.
void show_main_window(platform::Shell& app);

// Whether the main window exists, is visible and has the focus; a failed question answers false.
bool main_window_in_view(platform::Shell& app);

// The monitor under the cursor, else the primary monitor, else none.
std::optional<platform::Monitor> monitor_at_cursor(platform::Shell& app);

// The window-event listener. Close requests never close: Welcome finishes onboarding (on the pool), every
// other window is hidden, and Settings then re-enables the main window. The popup losing the focus hands
// the quick-start controller a cancel on the pool.
void on_window_event(const platform::ShellHandle& app, BlockingPool& pool, std::string_view label,
                     const platform::WindowEvent& event);

}  // namespace quorvale::app
