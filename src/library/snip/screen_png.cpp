/*
 * Captures a screen rectangle into memory and hands it to the PNG writer; a failed capture returns
 * early, before the writer is called.
 */
#include "library/snip/screen_png.hpp"

#include "base/failure.hpp"

namespace quorvale::library {

base::Status capture_screen_png(platform::ScreenCapture& capture, const platform::ScreenRect& rect,
                                const std::filesystem::path& path, const PngEncoding& encoding) {
    auto image = TRY(capture.capture_screen_region(rect));
    return write_png_file(path, image, encoding);
}

}  // namespace quorvale::library
