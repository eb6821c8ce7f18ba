/*
 * Turns a picked fraction of an in-memory RGBA capture into a PNG. The exact full area goes
 * straight to the encoder, while any other is converted to pixels, copied row by row into a
 * tightly packed image and then encoded.
 */
#include "library/snip/save_area.hpp"

#include <algorithm>

#include "base/failure.hpp"
#include "library/snip/png_writer.hpp"

namespace quorvale::library {

base::Status save_area(const platform::CapturedImage& frozen, const SnipArea& area,
                       const std::filesystem::path& destination) {
    if (area.x == 0 && area.y == 0 && area.w == 1 && area.h == 1) {
        return write_png_file(destination, frozen, frozen_screen_encoding);
    }
    const std::optional<PixelRect> rect = area_to_pixels(area, frozen.width, frozen.height);
    if (!rect) {
        return base::fail(base::io_error("The screenshot area is empty"));
    }
    platform::CapturedImage cropped{rect->width, rect->height, {}};
    cropped.rgba.resize(std::size_t{rect->width} * rect->height * 4);
    const std::size_t stride = std::size_t{frozen.width} * 4;
    for (std::uint32_t y = 0; y < rect->height; ++y) {
        // Offsets are in bytes, four per pixel: on a screen 100 pixels wide, with left 10 and top
        // 5, row y = 2 starts at 7 * 400 + 40 = 2840.
        const auto* row = frozen.rgba.data() + (rect->top + y) * stride + std::size_t{rect->left} * 4;
        std::copy_n(row, std::size_t{rect->width} * 4,
                    cropped.rgba.data() + std::size_t{y} * rect->width * 4);
    }
    return write_png_file(destination, cropped, PngEncoding{});
}

}  // namespace quorvale::library
