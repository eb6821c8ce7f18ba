/*
 * Checks how a frozen screen picture becomes a saved screenshot. The area is given in fractions of
 * the picture: a partial area is cropped into a new PNG, while the whole area copies the file. A
 * generated gradient stands in for the screen, so the colour of a pixel tells its original
 * position. Further tests cover the file mode and the errors, which come back as values with a
 * message.
 */
#include "library/save_screenshot.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "support/png_files.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library {
namespace {

using Rgba = testing::RgbaPicture;
using testing::read_png;

// Each pixel's red is its column, green its row: a crop shows where it came from.
void write_gradient(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    // Four bytes per pixel, rows packed without gaps. Red and green are single bytes and wrap
    // after 255, so positions are unique only up to 256 pixels each way.
    std::vector<png_byte> pixels(width * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            png_byte* p = &pixels[(y * width + x) * 4];
            p[0] = static_cast<png_byte>(x), p[1] = static_cast<png_byte>(y), p[2] = 7, p[3] = 255;
        }
    }
    png_image image;
    // libpng's simplified API needs a zeroed struct with the version set before it is used.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // The second 0 is the row stride, which tells libpng that the rows are packed. A failed ASSERT
    // here leaves only this helper, not the calling test.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

TEST(SaveScreenshot, CropsThePickedArea) {
    testing::TempDir dir;
    write_gradient(dir / "frozen.png", 200, 100);
    // A negative width means the area was drawn leftwards: from 0.75 back by 0.5 covers columns 50
    // to 149 of 200. Downwards, 0.5 plus 0.25 covers rows 50 to 74 of 100.
    ASSERT_TRUE(save_screenshot(dir / "frozen.png", {0.75, 0.5, -0.5, 0.25}, dir / "shot.png").has_value());
    const Rgba shot = read_png(dir / "shot.png");
    ASSERT_EQ(shot.width, 100u);
    ASSERT_EQ(shot.height, 25u);
    EXPECT_EQ(shot.pixels[0], 50);   // left edge at column 50
    EXPECT_EQ(shot.pixels[1], 50);   // top edge at row 50
    // Row 24, column 99 of the crop is its last pixel, from column 50 + 99 = 149 and row 50 + 24 =
    // 74.
    const png_byte* last = &shot.pixels[(24 * 100 + 99) * 4];
    EXPECT_EQ(last[0], 149);
    EXPECT_EQ(last[1], 74);
}

TEST(SaveScreenshot, WholeAreaCopiesTheFileUnchanged) {
    testing::TempDir dir;
    write_gradient(dir / "frozen.png", 10, 10);
    ASSERT_TRUE(save_screenshot(dir / "frozen.png", {0, 0, 1, 1}, dir / "shot.png").has_value());
    EXPECT_EQ(testing::read_file(dir / "shot.png"), testing::read_file(dir / "frozen.png"));
}

TEST(SaveScreenshot, WholeAndAreaShotsAreBothForTheUserAlone) {
    testing::TempDir dir;
    write_gradient(dir / "frozen.png", 20, 10);
    // The source is readable by everyone, so a copy that took over its mode would fail the check
    // for 0600.
    std::filesystem::permissions(dir / "frozen.png", std::filesystem::perms(0644));
    for (const auto& [name, area] : {std::pair{"whole.png", SnipArea{0, 0, 1, 1}},
                                     std::pair{"area.png", SnipArea{0.25, 0.25, 0.5, 0.5}}}) {
        // A file of that name written earlier for everyone does not keep its mode.
        testing::write_file(dir / name, "older");
        std::filesystem::permissions(dir / name, std::filesystem::perms(0666));
        ASSERT_TRUE(save_screenshot(dir / "frozen.png", area, dir / name).has_value()) << name;
        EXPECT_EQ(std::filesystem::status(dir / name).permissions(), std::filesystem::perms(0600)) << name;
        EXPECT_GT(read_png(dir / name).width, 0u) << name;
    }
}

TEST(SaveScreenshot, FailuresAreMessages) {
    testing::TempDir dir;
    write_gradient(dir / "frozen.png", 10, 10);
    // A width of 0 leaves no pixels; this is reported under its own message, before anything is
    // written.
    const auto empty = save_screenshot(dir / "frozen.png", {0.2, 0.2, 0, 0.5}, dir / "shot.png");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "The screenshot area is empty");
    testing::write_file(dir / "broken.png", "not a png");
    const auto broken = save_screenshot(dir / "broken.png", {0, 0, 0.5, 0.5}, dir / "shot.png");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().code(), "io_error");
    EXPECT_TRUE(broken.error().message().starts_with("Could not save the screenshot: ")) << broken.error().message();
    // Neither the empty area nor the broken source may leave a target file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.png"));
    // The whole area takes the copying path, whose error message differs from the one for a failed
    // crop.
    const auto missing = save_screenshot(dir / "missing.png", {0, 0, 1, 1}, dir / "shot.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "NotFound");
}

}  // namespace
}  // namespace quorvale::library
