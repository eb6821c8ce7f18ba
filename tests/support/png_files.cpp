/*
 * Decodes a PNG with libpng's simplified API, header first and pixels second.
 */
#include "support/png_files.hpp"

#include <png.h>

#include <cstring>

namespace quorvale::testing {

RgbaPicture read_png(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    RgbaPicture out;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return out;
    }
    // The format must be set before the size is computed, as the size depends on it: 3 by 2 pixels
    // need 24 bytes.
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return RgbaPicture{};
    }
    out.width = image.width;
    out.height = image.height;
    return out;
}

}  // namespace quorvale::testing
