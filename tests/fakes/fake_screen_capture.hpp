#pragma once

#include <optional>
#include <vector>

#include "fakes/fake_known_folders.hpp"
#include "platform/foreground_window.hpp"
#include "platform/screen_capture.hpp"

namespace quorvale::testing {

// A screen made of one picture at (0, 0). Rectangles are rounded and refused as the real capture does;
// they must lie on the picture.
class FakeScreenCapture final : public platform::ScreenCapture {
public:
    std::optional<platform::ScreenMonitor> monitor;  // what monitor_at_cursor answers
    std::uint32_t screen_width = 0;
    std::uint32_t screen_height = 0;
    std::vector<std::uint8_t> screen_rgba;
    std::optional<base::AppError> fail_with;
    std::vector<platform::ScreenRect> requests;

    // A screen of the size with a coordinate picture, and the monitor that covers it.
    static FakeScreenCapture covering(std::uint32_t width, std::uint32_t height);

    std::optional<platform::ScreenMonitor> monitor_at_cursor() override { return monitor; }
    base::Result<platform::CapturedImage> capture_screen_region(const platform::ScreenRect& rect) override;
};

// Records which window the flow gave the focus back to.
class FakeForegroundWindow final : public platform::ForegroundWindow {
public:
    std::optional<Handle> active_window;
    std::vector<Handle> activated;

    std::optional<Handle> active() override { return active_window; }
    void activate(Handle window) override { activated.push_back(window); }
};

}  // namespace quorvale::testing
