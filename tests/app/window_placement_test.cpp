/*
 * Checks the arithmetic that places the popup and the pill on a monitor, the conversion to 32-bit
 * coordinates behind such sums, and the search for the monitor under the cursor. These are plain
 * functions of their arguments, so tables of monitors and expected positions are enough and no
 * window is opened.
 */
#include "app/window_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvale::app {
namespace {

using platform::CursorPosition;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

Monitor monitor(std::int32_t left, std::int32_t top, std::uint32_t width, std::uint32_t height,
                double scale = 1.0) {
    Monitor made;
    made.position = {left, top};
    made.size = {width, height};
    // The work area equals the whole monitor, so these cases say nothing about panels that take up
    // part of the screen.
    made.work_position = made.position;
    made.work_size = made.size;
    made.scale_factor = scale;
    return made;
}

struct PlacementCase {
    const char* name;
    Monitor monitor;
    PhysicalSize window;
    PhysicalPosition expected;
};

// The popup sits at left + (width - popup width) / 2 and top + height / 4; its own height plays no
// part. On the second monitor that is 1920 + 2140 / 2 = 2990 and 1440 / 4 = 360. For the much
// wider popup -599 / 2 gives -299, where rounding down would give -300.
TEST(WindowPlacement, PopupIsCentredAQuarterDown) {
    const PlacementCase cases[] = {
        {"second monitor right of the first", monitor(1920, 0, 2560, 1440), {420, 300}, {2990, 360}},
        {"primary full HD", monitor(0, 0, 1920, 1080), {420, 300}, {750, 270}},
        {"odd difference truncates", monitor(0, 0, 1921, 1081), {420, 300}, {750, 270}},
        {"monitor left of the primary", monitor(-1280, 0, 1280, 1024), {420, 300}, {-850, 256}},
        {"monitor above the primary", monitor(0, -1440, 2560, 1440), {420, 300}, {1070, -1080}},
        {"scaled 4K (physical pixels)", monitor(0, 0, 3840, 2160, 2.0), {840, 600}, {1500, 540}},
        {"popup wider than its monitor", monitor(100, 0, 400, 300), {420, 300}, {90, 75}},
        {"much wider: negative offset truncates toward zero",
         monitor(0, 0, 401, 300),
         {1000, 300},
         {-299, 75}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(popup_position(c.monitor, c.window), c.expected) << c.name;
    }
}

// The margin is 16 times the scale, cut to a whole number, and is kept from the right and top
// edges. At scale 1.1 it is 17.6, so 17: x is 1366 - 286 - 17 = 1063 and y is 100 + 17 = 117.
TEST(WindowPlacement, PillSitsAtTheTopRightWithAScaledMargin) {
    const PlacementCase cases[] = {
        {"scale 1.5", monitor(0, 0, 1920, 1080, 1.5), {390, 66}, {1506, 24}},
        {"scale 1", monitor(0, 0, 1920, 1080), {260, 44}, {1644, 16}},
        {"scale 1.25 truncates the margin", monitor(0, 0, 2560, 1440, 1.25), {325, 55}, {2215, 20}},
        {"scale 2 on a monitor left of the origin",
         monitor(-3840, 0, 3840, 2160, 2.0),
         {520, 88},
         {-552, 32}},
        {"scale 1.1 gives 17", monitor(0, 100, 1366, 768, 1.1), {286, 48}, {1063, 117}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pill_position(c.monitor, c.window), c.expected) << c.name;
    }
}

TEST(WindowPlacement, AMarginFromANonsenseScaleIsZero) {
    // NaN becomes a margin of 0, which leaves x at 1920 - 260 = 1660.
    EXPECT_EQ(pill_position(monitor(0, 0, 1920, 1080, std::nan("")), {260, 44}), (PhysicalPosition{1660, 0}));
}

// Fractions are cut toward zero, and values out of range stop at the nearest limit. A bare cast of
// NaN or 1e12 to a 32-bit integer would be undefined behaviour in C++.
TEST(WindowPlacement, SaturatesToSigned32Bits) {
    EXPECT_EQ(saturate_to_i32(1.9), 1);
    EXPECT_EQ(saturate_to_i32(-1.9), -1);
    EXPECT_EQ(saturate_to_i32(std::nan("")), 0);
    EXPECT_EQ(saturate_to_i32(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturate_to_i32(-1e12), std::numeric_limits<std::int32_t>::min());
}

TEST(WindowPlacement, TheCursorPicksTheFirstMonitorThatHoldsIt) {
    const Monitor monitors[] = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 2560, 1440),
                                monitor(-1280, 200, 1280, 1024)};
    struct Case {
        CursorPosition cursor;
        // The index of the expected monitor, or empty where the cursor is on none. Left and top
        // edges belong to a monitor, right and bottom ones do not: x 1919.5 is still on the first,
        // 1920 is on the second, and 4480 = 1920 + 2560 is on none.
        std::optional<std::size_t> expected;
    } cases[] = {
        {{0, 0}, 0},      {{1919.5, 1079.5}, 0}, {{1920, 0}, 1},    {{4479, 1439}, 1}, {{-1, 600}, 2},
        {{4480, 10}, {}}, {{100, 1080}, {}},     {{-500, 100}, {}}, {{2000, 1200}, 1},
    };
    for (const auto& c : cases) {
        const auto found = monitor_containing(monitors, c.cursor);
        if (c.expected) {
            ASSERT_TRUE(found) << c.cursor.x << "," << c.cursor.y;
            EXPECT_EQ(*found, monitors[*c.expected]);
        } else {
            EXPECT_FALSE(found) << c.cursor.x << "," << c.cursor.y;
        }
    }
}

}  // namespace
}  // namespace quorvale::app
