#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.hpp"

namespace quorvale::platform {

// One monitor's rectangle in physical pixels of the virtual screen.
struct ScreenMonitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ScreenMonitor&, const ScreenMonitor&) = default;
};

// A rectangle asked for by a caller, in physical pixels of the virtual screen; rounded before use.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

// Captured pixels, 4 bytes each (red, green, blue, alpha; always opaque), rows top to bottom.
struct CapturedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The screen as the screenshot flow sees it. Each call stands alone, so callers on any thread may use
// one instance, one call at a time or several at once.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // The monitor whose rectangle holds the pointer (left and top edges inclusive), else the primary
    // monitor, else none (also when no display can be reached).
    virtual std::optional<ScreenMonitor> monitor_at_cursor() = 0;

    // The pixels of a rectangle; parts of it outside the screen come out black. Fails with "Could not
    // capture the screen ({})" and the step that failed, "empty screen" for a rectangle without pixels.
    virtual base::Result<CapturedImage> capture_screen_region(const ScreenRect& rect) = 0;
};

}  // namespace quorvale::platform
