/*
 * Pixel arithmetic for screen capture: turns a caller's fractional rectangle into whole pixels,
 * cuts it to the screen, and picks the monitor under the pointer. Rectangles are half-open, and a
 * result without pixels is reported as none.
 */
#include "platform/screen_geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvale::platform {

std::int32_t round_to_pixel(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // NaN had to leave first, as clamp would pass it on. Clamping precedes the cast because
    // converting an out-of-range double is undefined: 2.5 gives 3, 1e12 gives 2147483647.
    const double rounded = std::round(value);  // halves away from zero
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(rounded, lowest, highest));
}

// Position and size round separately, so x 10.4 with w 5.4 becomes 10 and 5, ending at 15 although
// 15.8 would round to 16. A width of 0.4 rounds to 0 and gives none.
std::optional<PixelRegion> pixel_region_of(const ScreenRect& rect) {
    const PixelRegion region{round_to_pixel(rect.x), round_to_pixel(rect.y), round_to_pixel(rect.w),
                             round_to_pixel(rect.h)};
    if (region.width <= 0 || region.height <= 0) {
        return std::nullopt;
    }
    return region;
}

std::optional<PixelRegion> clip_to_screen(const PixelRegion& region, std::uint32_t screen_width,
                                          std::uint32_t screen_height) {
    // 64-bit sums: a region near the top of the 32-bit range must not wrap.
    const std::int64_t left = std::max<std::int64_t>(region.x, 0);
    const std::int64_t top = std::max<std::int64_t>(region.y, 0);
    // For x -10 and width 100 on a 1920 wide screen, left is 0 and right 90, leaving 90 pixels.
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{region.x} + region.width, screen_width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{region.y} + region.height, screen_height);
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return PixelRegion{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                       static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}

std::optional<ScreenMonitor> monitor_at(std::span<const MonitorEntry> monitors,
                                  std::optional<ScreenPoint> pointer) {
    if (pointer) {
        for (const MonitorEntry& entry : monitors) {
            const ScreenMonitor& m = entry.rect;
            // The right and bottom edges are exclusive: with monitors at 0 and 1920, each 1920
            // wide, x 1920 belongs to the second only. Where rectangles overlap, the first entry
            // wins.
            if (pointer->x >= m.x && pointer->y >= m.y &&
                std::int64_t{pointer->x} < std::int64_t{m.x} + m.width &&
                std::int64_t{pointer->y} < std::int64_t{m.y} + m.height) {
                return m;
            }
        }
    }
    for (const MonitorEntry& entry : monitors) {
        if (entry.primary) {
            return entry.rect;
        }
    }
    return std::nullopt;
}

base::AppError capture_failed(std::string_view step) {
    return base::io_error(fmt::format("Could not capture the screen ({})", step));
}

}  // namespace quorvale::platform
