#pragma once

#include <string>

#include "platform/screen_capture.hpp"

namespace quorvale::platform {

// The screen of an X server (an X11 session or XWayland), read through MIT-SHM when the server offers
// it and with a plain GetImage otherwise. Each call opens its own connection, so calls from several
// threads never share one. Under XWayland only X programs' windows are in the picture.
class X11ScreenCapture final : public ScreenCapture {
public:
    // The display to read, "" for $DISPLAY.
    explicit X11ScreenCapture(std::string display_name = {}) : display_name_(std::move(display_name)) {}

    std::optional<ScreenMonitor> monitor_at_cursor() override;
    base::Result<CapturedImage> capture_screen_region(const ScreenRect& rect) override;

private:
    std::string display_name_;
};

}  // namespace quorvale::platform
