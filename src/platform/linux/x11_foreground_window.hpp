#pragma once

#include <string>

#include "platform/foreground_window.hpp"

namespace quorvale::platform {

// The active window as the window manager publishes it (_NET_ACTIVE_WINDOW on the root window), and
// the standard request to activate one. Without a display or a window manager that keeps the property,
// there is no active window and activating does nothing.
class X11ForegroundWindow final : public ForegroundWindow {
public:
    // The display to use, "" for $DISPLAY.
    explicit X11ForegroundWindow(std::string display_name = {}) : display_name_(std::move(display_name)) {}

    std::optional<Handle> active() override;
    void activate(Handle window) override;

private:
    std::string display_name_;
};

}  // namespace quorvale::platform
