/*
 * Computes where the popup and the pill go and which monitor holds a point, from the passed values
 * alone. Coordinates are added in 64 bits and clamped to 32 only at the end, so a sum past the
 * range stops at the limit instead of wrapping.
 */
#include "app/window_placement.hpp"

#include <cmath>
#include <limits>

namespace quorvale::app {

namespace {

std::int32_t saturate_to_i32(std::int64_t value) {
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < low ? low : (value > high ? high : value));
}

}  // namespace

std::int32_t saturate_to_i32(double value) {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits are tested before the cast, because casting an out-of-range double is undefined.
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

platform::PhysicalPosition popup_position(const platform::Monitor& monitor, platform::PhysicalSize popup) {
    const std::int64_t difference = static_cast<std::int64_t>(monitor.size.width) - popup.width;
    // A 1920 wide monitor at x 0 and a 600 wide popup give 1320 / 2 = 660; widths of 800 and 1001
    // give -201 / 2 = -100.
    const std::int64_t x = static_cast<std::int64_t>(monitor.position.x) + saturate_to_i32(difference) / 2;
    // A height of 1079 gives 269.75, floored to 269.
    const std::int64_t y = static_cast<std::int64_t>(monitor.position.y) +
                           saturate_to_i32(std::floor(static_cast<double>(monitor.size.height) * 0.25));
    return {saturate_to_i32(x), saturate_to_i32(y)};
}

platform::PhysicalPosition pill_position(const platform::Monitor& monitor, platform::PhysicalSize pill) {
    // A scale of 1.5 gives a margin of 24, so a 300 wide pill on a 1920 wide monitor at x 0 starts
    // at 1596.
    const std::int64_t margin = saturate_to_i32(16.0 * monitor.scale_factor);
    const std::int64_t x =
        static_cast<std::int64_t>(monitor.position.x) + monitor.size.width - pill.width - margin;
    const std::int64_t y = static_cast<std::int64_t>(monitor.position.y) + margin;
    return {saturate_to_i32(x), saturate_to_i32(y)};
}

std::optional<platform::Monitor> monitor_containing(std::span<const platform::Monitor> monitors,
                                                    platform::CursorPosition point) {
    for (const platform::Monitor& monitor : monitors) {
        const double left = monitor.position.x;
        const double top = monitor.position.y;
        // The right and bottom edges are excluded, so with monitors starting at 0 and 1920, x =
        // 1920 belongs only to the second.
        if (left <= point.x && point.x < left + monitor.size.width && top <= point.y &&
            point.y < top + monitor.size.height) {
            return monitor;
        }
    }
    // An empty list, or a point in a gap between monitors, ends here.
    return std::nullopt;
}

}  // namespace quorvale::app
