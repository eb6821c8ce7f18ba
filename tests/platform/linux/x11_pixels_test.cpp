/*
 * Feeds hand-written pixel bytes to pixels_to_rgba and compares the RGBA bytes it writes. A
 * PixelLayout gives the bits per pixel, the byte order and one mask for each colour; the default
 * layout reads four bytes with blue first. pixel_layout_supported is asked before a conversion
 * where layouts vary, and alone for those that must be refused.
 */
#include "platform/linux/x11_pixels.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvale::platform {
namespace {

struct Case {
    const char* name;
    PixelLayout layout;
    std::vector<std::uint8_t> pixel;  // one pixel as the server stores it
    std::vector<std::uint8_t> rgba;
};

TEST(X11Pixels, ReadsEachLayoutAsOpaqueRgba) {
    // In the first 5-6-5 case the bytes 0x00 0xfc are read low byte first as 0xfc00. Red is 31 of
    // 31 and gives 255; green is 32 of 63, which is 129.5, and must round up to 130.
    const Case cases[] = {
        {"32-bit blue first",
         {32, false, 0xff0000, 0x00ff00, 0x0000ff},
         {0x30, 0x20, 0x10, 0x99},
         {0x10, 0x20, 0x30, 255}},
        {"32-bit big endian",
         {32, true, 0xff0000, 0x00ff00, 0x0000ff},
         {0x99, 0x10, 0x20, 0x30},
         {0x10, 0x20, 0x30, 255}},
        {"32-bit red low",
         {32, false, 0x0000ff, 0x00ff00, 0xff0000},
         {0x10, 0x20, 0x30, 0x00},
         {0x10, 0x20, 0x30, 255}},
        {"24-bit packed",
         {24, false, 0xff0000, 0x00ff00, 0x0000ff},
         {0x03, 0x02, 0x01},
         {0x01, 0x02, 0x03, 255}},
        // 5-6-5: full red, half green (32 of 63), no blue.
        {"16-bit 565", {16, false, 0xf800, 0x07e0, 0x001f}, {0x00, 0xfc}, {255, 130, 0, 255}},
        {"16-bit 565 white", {16, false, 0xf800, 0x07e0, 0x001f}, {0xff, 0xff}, {255, 255, 255, 255}},
        // 10 bits a colour: the top 8 bits count.
        {"30-bit",
         {32, false, 0x3ff00000, 0x000ffc00, 0x000003ff},
         {0xff, 0x03, 0xf0, 0x3f},
         {0xff, 0x00, 0xff, 255}},
    };
    for (const Case& each : cases) {
        ASSERT_TRUE(pixel_layout_supported(each.layout)) << each.name;
        std::vector<std::uint8_t> out(4);
        pixels_to_rgba(each.pixel.data(), each.pixel.size(), each.layout, 1, 1, out.data(), 4);
        EXPECT_EQ(out, each.rgba) << each.name;
    }
}

TEST(X11Pixels, FollowsBothStrides) {
    // Two rows of two pixels, the server's rows padded to 12 bytes, the target's to 10.
    const std::vector<std::uint8_t> source = {1, 2, 3, 0, 4,  5,  6,  0, 0xee, 0xee, 0xee, 0xee,
                                              7, 8, 9, 0, 10, 11, 12, 0, 0xee, 0xee, 0xee, 0xee};
    // The filler 0xaa shows that the last two bytes of each target row stay untouched, and a
    // source stride that is ignored would bring 0xee into the second row.
    std::vector<std::uint8_t> target(20, 0xaa);
    pixels_to_rgba(source.data(), 12, PixelLayout{}, 2, 2, target.data(), 10);
    const std::vector<std::uint8_t> expected = {3, 2, 1, 255, 6,  5,  4,  255, 0xaa, 0xaa,
                                                9, 8, 7, 255, 12, 11, 10, 255, 0xaa, 0xaa};
    EXPECT_EQ(target, expected);
}

// Whole rows are converted many pixels at a time, then the rest one by one: every width must come out
// pixel for pixel.
TEST(X11Pixels, RowsOfAnyWidthConvertEveryPixel) {
    for (const std::uint32_t width : {1U, 3U, 4U, 5U, 8U, 17U, 37U, 1920U}) {
        std::vector<std::uint8_t> source(std::size_t{width} * 4);
        std::vector<std::uint8_t> expected(source.size());
        for (std::size_t i = 0; i < width; ++i) {
            const auto value = static_cast<std::uint8_t>(i * 7);
            // The sums wrap at 256 and differ for each colour, so swapped channels or shifted
            // pixels show up: pixel 1 has blue 7, green 0x5d and red 108. The fourth byte, 0x42,
            // must not come through as alpha.
            const std::uint8_t blue = value, green = value ^ 0x5a, red = value + 101;
            source[4 * i] = blue, source[4 * i + 1] = green, source[4 * i + 2] = red,
                       source[4 * i + 3] = 0x42;
            expected[4 * i] = red, expected[4 * i + 1] = green, expected[4 * i + 2] = blue,
                         expected[4 * i + 3] = 255;
        }
        std::vector<std::uint8_t> target(source.size(), 0xaa);
        pixels_to_rgba(source.data(), source.size(), PixelLayout{}, width, 1, target.data(), target.size());
        EXPECT_EQ(target, expected) << width;
    }
}

TEST(X11Pixels, RefusesLayoutsItCannotRead) {
    EXPECT_FALSE(pixel_layout_supported({4, false, 0x8, 0x4, 0x2}));
    // A mask of zero leaves red without any bits to read, so 32 bits per pixel alone do not make a
    // layout readable.
    EXPECT_FALSE(pixel_layout_supported({32, false, 0, 0x00ff00, 0x0000ff}));
}

}  // namespace
}  // namespace quorvale::platform
