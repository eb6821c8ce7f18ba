/*
 * Writes captured pictures as PNG and reads them back to check that no setting changes a pixel.
 * The same encoder is reached through a file and through memory, and their bytes are compared
 * where both support the filter. The remaining tests cover dropping the alpha channel, the file's
 * permissions and the errors.
 */
#include "library/snip/png_writer.hpp"

#include <gtest/gtest.h>

#include "support/png_files.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_test_client.hpp"

namespace quorvale::library {
namespace {

namespace fs = std::filesystem;

platform::CapturedImage picture(std::uint32_t width, std::uint32_t height) {
    return {width, height, testing::coordinate_picture(width, height)};
}

TEST(PngWriter, EveryEncodingDecodesToTheSamePixels) {
    testing::TempDir dir;
    // Levels, strategies and filters are mixed so that every filter named here meets a different
    // strategy or level. They may change the size of the file but not the decoded pixels.
    const PngEncoding encodings[] = {
        frozen_screen_encoding,
        {6, PngEncoding::Strategy::standard, PngEncoding::Filter::adaptive},
        {0, PngEncoding::Strategy::standard, PngEncoding::Filter::none},
        {3, PngEncoding::Strategy::rle, PngEncoding::Filter::paeth},
        {9, PngEncoding::Strategy::filtered, PngEncoding::Filter::up},
        {1, PngEncoding::Strategy::huffman, PngEncoding::Filter::sub, true},
    };
    // One band of rows, and a screen's width tall enough for several bands, whose joins must decode on;
    // an odd width and a single column, whose last pixels the filters take on their own.
    for (const auto& [width, height] :
         {std::pair{300U, 257U}, std::pair{1920U, 301U}, std::pair{301U, 7U}, std::pair{1U, 5U}}) {
        const platform::CapturedImage image = picture(width, height);
        for (const PngEncoding& encoding : encodings) {
            // Every round writes to the same name, so each picture also replaces the one before
            // it.
            ASSERT_TRUE(write_png_file(dir / "shot.png", image, encoding).has_value()) << encoding.zlib_level;
            const testing::RgbaPicture decoded = testing::read_png(dir / "shot.png");
            EXPECT_EQ(decoded.width, width);
            EXPECT_EQ(decoded.height, height);
            // Comparing inside EXPECT_TRUE keeps a failure from printing millions of bytes; the
            // level and height identify the case instead.
            EXPECT_TRUE(decoded.pixels == image.rgba) << encoding.zlib_level << " " << height;
            // In memory, a fixed filter's PNG is the file's, byte for byte.
            if (encoding.filter != PngEncoding::Filter::adaptive) {
                // The adaptive filter is left out because encoding in memory refuses it, as the
                // failure test below confirms.
                const auto bytes = encode_png(image, encoding);
                ASSERT_TRUE(bytes.has_value()) << encoding.zlib_level;
                EXPECT_TRUE(*bytes == testing::read_file(dir / "shot.png"))
                    << encoding.zlib_level << " " << height;
            }
        }
    }
}

// The colour type in the header: 2 for red, green and blue, 6 with alpha.
int colour_type(const fs::path& png) {
    // Offset 25 follows the 8 byte signature, the chunk's length and type (8), width and height
    // (8) and the bit depth (1). A shorter file makes at() throw, so the test fails instead of
    // reading past the end.
    return static_cast<unsigned char>(testing::read_file(png).at(25));
}

TEST(PngWriter, AnOpaqueImageLosesOnlyItsAlphaChannelAndATranslucentOneKeepsIt) {
    testing::TempDir dir;
    platform::CapturedImage image = picture(97, 31);
    PngEncoding encoding = frozen_screen_encoding;
    encoding.opaque_without_alpha = true;
    ASSERT_TRUE(write_png_file(dir / "opaque.png", image, encoding).has_value());
    EXPECT_EQ(colour_type(dir / "opaque.png"), 2);
    // The decoder gives back four channels even for a file without alpha, so the pixels still
    // compare equal to the capture.
    EXPECT_TRUE(testing::read_png(dir / "opaque.png").pixels == image.rgba);

    // One pixel, the last, is not quite opaque.
    image.rgba.back() = 254;
    // The changed value is the alpha of the last pixel, so the check for opacity has to look
    // through the whole image. One value of 254 is enough to keep the channel for all pixels.
    ASSERT_TRUE(write_png_file(dir / "translucent.png", image, encoding).has_value());
    EXPECT_EQ(colour_type(dir / "translucent.png"), 6);
    EXPECT_TRUE(testing::read_png(dir / "translucent.png").pixels == image.rgba);
}

// The older file is made readable by others first, so keeping its mode on replacement would show
// up as 0644.
TEST(PngWriter, TheFileIsTheUsersOnlyEvenWhenItReplacesAnother) {
    testing::TempDir dir;
    testing::write_file(dir / "shot.png", "an older, larger file than the new picture will be...");
    ::chmod((dir / "shot.png").c_str(), 0644);
    ASSERT_TRUE(write_png_file(dir / "shot.png", picture(2, 2), frozen_screen_encoding).has_value());
    EXPECT_EQ(testing::permission_bits(dir / "shot.png"), 0600u);
    EXPECT_EQ(testing::read_png(dir / "shot.png").width, 2u);
}

TEST(PngWriter, Failures) {
    testing::TempDir dir;
    const auto missing_folder =
        write_png_file(dir / "gone" / "shot.png", picture(2, 2), frozen_screen_encoding);
    ASSERT_FALSE(missing_folder.has_value());
    EXPECT_EQ(missing_folder.error().message(), "NotFound");

    // The link's target doesn't exist. Following the link would create elsewhere.png, so both the
    // error and the missing target are checked.
    fs::create_symlink(dir / "elsewhere.png", dir / "link.png");
    const auto link = write_png_file(dir / "link.png", picture(2, 2), frozen_screen_encoding);
    ASSERT_FALSE(link.has_value());
    EXPECT_FALSE(fs::exists(dir / "elsewhere.png"));

    platform::CapturedImage short_image = picture(4, 4);
    // A 4 by 4 picture needs 64 bytes; with 10 the size no longer matches the dimensions and the
    // encoder must stop with an error rather than read beyond the buffer.
    short_image.rgba.resize(10);
    const auto broken = write_png_file(dir / "shot.png", short_image, frozen_screen_encoding);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message().starts_with("Could not save the screenshot: "))
        << broken.error().message();
    // Two separate reasons to fail in memory: a buffer too short under a supported encoding, and a
    // complete picture under the adaptive filter. Both carry the same message prefix as the file
    // version.
    for (const auto& [image, encoding] :
         {std::pair{short_image, frozen_screen_encoding},
          std::pair{picture(4, 4),
                    PngEncoding{6, PngEncoding::Strategy::standard, PngEncoding::Filter::adaptive}}}) {
        const auto in_memory = encode_png(image, encoding);
        ASSERT_FALSE(in_memory.has_value());
        EXPECT_TRUE(in_memory.error().message().starts_with("Could not save the screenshot: "));
    }
}

}  // namespace
}  // namespace quorvale::library
