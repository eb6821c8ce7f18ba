#include "library/snip/frozen_picture.hpp"

#include <gtest/gtest.h>

#include "support/picture_bytes.hpp"
#include "support/x11_test_client.hpp"

namespace quorvale::library {
namespace {

// What a page decodes is the screen as captured, pixel for pixel, whatever the size: rows of any length,
// and images of one band of rows or of several, each band deflated apart.
TEST(FrozenPicture, DecodesToTheCapturedPixels) {
    const struct {
        std::uint32_t width, height;
    } sizes[] = {{1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 1}, {64, 48}, {1601, 7}, {640, 480}};
    for (const auto& size : sizes) {
        platform::CapturedImage image{size.width, size.height,
                                      testing::coordinate_picture(size.width, size.height)};
        // Every channel's value somewhere, and the opaque alpha the capture always has.
        for (std::size_t at = 0; at < image.rgba.size(); ++at) {
            image.rgba[at] = at % 4 == 3 ? 255 : static_cast<std::uint8_t>(image.rgba[at] ^ (at * 7));
        }
        const auto picture = frozen_picture(image);
        ASSERT_TRUE(picture.has_value()) << picture.error().text_form();
        const testing::RgbaPicture decoded = testing::decode_picture(**picture);
        ASSERT_EQ(decoded.width, size.width) << size.width << "x" << size.height;
        ASSERT_EQ(decoded.height, size.height) << size.width << "x" << size.height;
        EXPECT_TRUE(decoded.pixels == image.rgba) << size.width << "x" << size.height;
    }
}

}  // namespace
}  // namespace quorvale::library
