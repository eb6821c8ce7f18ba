#include "app/window_quick_ui.hpp"

#include "app/app_core.hpp"
#include "app/page_events.hpp"
#include "app/screenshot_flow.hpp"
#include "app/state_hooks.hpp"
#include "app/window_placement.hpp"
#include "app/window_set.hpp"
#include "app/windows.hpp"

namespace quorvale::app {

void WindowQuickUi::show_popup() {
    platform::Shell& app = *app_;
    if (!app.has_window(window_label::popup)) {
        return;
    }
    auto monitor = monitor_at_cursor(app);
    auto size = app.window_outer_size(window_label::popup);
    if (monitor && size) {
        // The popup shows where it was.
        (void)app.move_window(window_label::popup, popup_position(*monitor, *size));
    }
    // The popup is a shortcut: the tray and the main window start a recording without it.
    (void)emit_to(app, window_label::popup, ipc::events::quick_popup_open);
    (void)app.show_window(window_label::popup);
    (void)app.focus_window(window_label::popup);
}

void WindowQuickUi::hide_popup() {
    if (app_->has_window(window_label::popup)) {
        (void)app_->hide_window(window_label::popup);  // a popup left open is hidden again by its next close
    }
}

void WindowQuickUi::show_pill() {
    platform::Shell& app = *app_;
    if (!app.has_window(window_label::pill)) {
        return;
    }
    if (!pill_placed_.exchange(true)) {
        auto primary = app.primary_monitor();
        auto size = app.window_outer_size(window_label::pill);
        if (primary && *primary && size) {
            // The pill shows where the window manager puts it.
            (void)app.move_window(window_label::pill, pill_position(**primary, *size));
        }
    }
    (void)app.show_window(window_label::pill);  // the recording runs whether or not its pill shows
    if (auto shortcut = app.states().get<PillShortcut>()) {
        if (auto armed = shortcut->arm(); !armed) {
            if (auto core = app.states().get<AppCore>()) {
                core->events->app_error(armed.error());
            }
        }
    }
    prepare_screenshot_overlay(app_);
}

void WindowQuickUi::hide_pill() {
    platform::Shell& app = *app_;
    if (!app.has_window(window_label::pill)) {
        return;
    }
    (void)app.hide_window(window_label::pill);  // the recording has ended whether or not its pill goes
    if (auto shortcut = app.states().get<PillShortcut>()) {
        shortcut->disarm();
    }
}

}  // namespace quorvale::app
