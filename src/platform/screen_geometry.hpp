#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/screen_capture.hpp"

namespace quorvale::platform {

// A rectangle in whole pixels; width and height above 0.
struct PixelRegion {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PixelRegion&, const PixelRegion&) = default;
};

// A coordinate to the nearest whole number, halves away from zero, clamped to the 32-bit signed range;
// a value that is not a number counts as 0.
std::int32_t round_to_pixel(double value);

// The whole-pixel rectangle of a request, or none when its width or height is not above 0.
std::optional<PixelRegion> pixel_region_of(const ScreenRect& rect);

// The part of a region inside a screen of the given size at (0, 0), or none when they do not meet.
std::optional<PixelRegion> clip_to_screen(const PixelRegion& region, std::uint32_t screen_width,
                                          std::uint32_t screen_height);

struct MonitorEntry {
    ScreenMonitor rect;
    bool primary = false;
};

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The first monitor whose rectangle holds the point (left and top inclusive, right and bottom
// exclusive), else the primary one, else none.
std::optional<ScreenMonitor> monitor_at(std::span<const MonitorEntry> monitors, std::optional<ScreenPoint> pointer);

// The failure of a capture step: "Could not capture the screen ({step})".
base::AppError capture_failed(std::string_view step);

}  // namespace quorvale::platform
