/*
 * Checks how fractional screen rectangles become whole-pixel regions, how a region is cut to a
 * screen, which monitor a pointer selects, and how a capture error reads. The functions under test
 * take plain numbers and structs, so no display is needed. Absence is part of the contract: a
 * rectangle or region without pixels gives nullopt, not a region of zero size.
 */
#include "platform/screen_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvale::platform {
namespace {

// Huge and infinite values stop at the 32-bit limits and NaN becomes 0, because converting such a
// double straight to an integer is undefined behaviour in C++.
TEST(ScreenGeometry, RoundsHalvesAwayFromZeroAndClampsTo32Bits) {
    const struct {
        double value;
        std::int32_t expected;
    } cases[] = {
        {0.4, 0},
        {0.5, 1},
        {-0.5, -1},
        {2.5, 3},
        {-1919.5, -1920},
        {1e12, std::numeric_limits<std::int32_t>::max()},
        {-1e12, std::numeric_limits<std::int32_t>::min()},
        {INFINITY, std::numeric_limits<std::int32_t>::max()},
        {NAN, 0},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(round_to_pixel(each.value), each.expected) << each.value;
    }
}

TEST(ScreenGeometry, ARectWithoutPixelsHasNoRegion) {
    EXPECT_EQ(pixel_region_of({10.5, -3.5, 600, 400.4}), (PixelRegion{11, -4, 600, 400}));
    // Emptiness is judged after rounding: a width of 0.4 becomes 0 pixels. A NaN width also ends
    // as 0, so it counts as empty.
    for (const ScreenRect& empty : {ScreenRect{0, 0, 0, 0}, ScreenRect{5, 5, 0.4, 100},
                                    ScreenRect{0, 0, 100, -2}, ScreenRect{0, 0, NAN, 100}}) {
        EXPECT_EQ(pixel_region_of(empty), std::nullopt) << empty.w << "x" << empty.h;
    }
}

TEST(ScreenGeometry, ClipsToTheScreen) {
    EXPECT_EQ(clip_to_screen({100, 50, 600, 400}, 1920, 1080), (PixelRegion{100, 50, 600, 400}));
    // Cutting moves the origin and shortens the size: x from -10 to 90 leaves 90 columns, y from
    // 1000 to 1100 leaves 80 rows.
    EXPECT_EQ(clip_to_screen({-10, 1000, 100, 100}, 1920, 1080), (PixelRegion{0, 1000, 90, 80}));
    EXPECT_EQ(clip_to_screen({1920, 0, 10, 10}, 1920, 1080), std::nullopt);
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    // The right edge, big - 5 + big, does not fit in 32 bits. Wrapped around, it could look like a
    // region on the screen.
    EXPECT_EQ(clip_to_screen({big - 5, 0, big, 10}, 1920, 1080), std::nullopt);
    EXPECT_EQ(clip_to_screen({-big, -big, big, big}, 1920, 1080), std::nullopt);
}

TEST(ScreenGeometry, PicksTheMonitorUnderThePointerElseThePrimary) {
    const ScreenMonitor left{-1920, 0, 1920, 1080};
    const ScreenMonitor right{0, 0, 2560, 1440};
    const std::vector<MonitorEntry> monitors = {{left, false}, {right, true}};
    const struct {
        std::optional<ScreenPoint> pointer;
        std::optional<ScreenMonitor> expected;
    } cases[] = {
        {ScreenPoint{-1920, 0}, left},  // left and top edges belong to the monitor
        {ScreenPoint{-1, 1079}, left},
        {ScreenPoint{0, 0}, right},      // the right edge of the left one is the next one's
        {ScreenPoint{-5, 1080}, right},  // below the left monitor: the primary
        {ScreenPoint{2560, 10}, right},
        {std::nullopt, right},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(monitor_at(monitors, each.pointer), each.expected)
            << (each.pointer ? each.pointer->x : -99999) << "," << (each.pointer ? each.pointer->y : -99999);
    }
    // The point lies outside the only monitor and no entry is marked primary, so there is nothing
    // to fall back to.
    const std::vector<MonitorEntry> no_primary = {{left, false}};
    EXPECT_EQ(monitor_at(no_primary, ScreenPoint{5, 5}), std::nullopt);
    EXPECT_EQ(monitor_at({}, ScreenPoint{5, 5}), std::nullopt);
    // A monitor without pixels holds no point, but stays the primary.
    const std::vector<MonitorEntry> empty = {{ScreenMonitor{0, 0, 0, 0}, true}};
    EXPECT_EQ(monitor_at(empty, ScreenPoint{0, 0}), (ScreenMonitor{0, 0, 0, 0}));
}

TEST(ScreenGeometry, CaptureFailuresNameTheStep) {
    const base::AppError error = capture_failed("empty screen");
    EXPECT_EQ(error.code(), "io_error");
    EXPECT_EQ(error.message(), "Could not capture the screen (empty screen)");
}

}  // namespace
}  // namespace quorvale::platform
