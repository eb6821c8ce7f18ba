#include "library/snip/screen_png.hpp"

namespace quorvale::library {

base::Status capture_screen_png(platform::ScreenCapture& capture, const platform::ScreenRect& rect,
                                const std::filesystem::path& path, const PngEncoding& encoding) {
    auto image = capture.capture_screen_region(rect);
    if (!image) {
        return std::unexpected(image.error());
    }
    return write_png_file(path, *image, encoding);
}

}  // namespace quorvale::library
