/*
 * Checks the conversion of a fractional area into whole pixels of an image, including areas that
 * are reversed, too large, empty or not finite.
 */
#include "library/snip_area.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvale::library {
namespace {

TEST(AreaToPixels, CoversTheAreaWithinTheImage) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        SnipArea area;
        std::optional<PixelRect> pixels;
    };
    // A negative size runs back from the corner: 0.5 − 0.25 gives columns 250 to 500 and rows 200
    // to 400. An area from −1 to 2 is cut to the image.
    const Row rows[] = {
        {{0, 0, 1, 1}, PixelRect{0, 0, 1000, 800}},
        {{0.5, 0.5, -0.25, -0.25}, PixelRect{250, 200, 250, 200}},
        {{0.2, 0.2, 0, 0.5}, std::nullopt},
        {{-1, -1, 3, 3}, PixelRect{0, 0, 1000, 800}},
        {{0.0005, 0, 0.001, 1}, PixelRect{1, 0, 1, 800}},  // 0.5 and 1.5 pixels round away from zero
        {{1.5, 0, 1, 1}, std::nullopt},                     // wholly outside
        {{nan, 0, 1, 1}, std::nullopt},
        {{0, 0, inf, 1}, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(area_to_pixels(row.area, 1000, 800), row.pixels)
            << row.area.x << "," << row.area.y << "," << row.area.w << "," << row.area.h;
    }
    // An image without width has no pixels to pick, even for the full area.
    EXPECT_EQ(area_to_pixels({0, 0, 1, 1}, 0, 800), std::nullopt);
}

}  // namespace
}  // namespace quorvale::library
