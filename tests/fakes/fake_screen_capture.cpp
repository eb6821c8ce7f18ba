/*
 * Serves screen captures by cropping a picture held in memory. Each request is recorded first,
 * then refused by the scripted error or for an empty region, and otherwise cut out of the picture.
 */
#include "fakes/fake_screen_capture.hpp"

#include "platform/screen_geometry.hpp"
#include "support/x11_test_client.hpp"

namespace quorvale::testing {

FakeScreenCapture FakeScreenCapture::covering(std::uint32_t width, std::uint32_t height) {
    FakeScreenCapture capture;
    capture.monitor = platform::ScreenMonitor{0, 0, width, height};
    capture.screen_width = width;
    capture.screen_height = height;
    // The crop steps through rows by screen_width, so the picture and the two sizes must be
    // changed together.
    capture.screen_rgba = coordinate_picture(width, height);
    return capture;
}

base::Result<platform::CapturedImage> FakeScreenCapture::capture_screen_region(
    const platform::ScreenRect& rect) {
    requests.push_back(rect);
    // The error is copied, not used up, so every capture fails until the test clears it.
    if (fail_with) {
        return std::unexpected(*fail_with);
    }
    const auto region = platform::pixel_region_of(rect);
    if (!region) {
        return base::fail(platform::capture_failed("empty screen"));
    }
    const auto x = static_cast<std::uint32_t>(region->x);
    const auto y = static_cast<std::uint32_t>(region->y);
    const auto width = static_cast<std::uint32_t>(region->width);
    const auto height = static_cast<std::uint32_t>(region->height);
    return platform::CapturedImage{width, height, crop_rgba(screen_rgba, screen_width, x, y, width, height)};
}

}  // namespace quorvale::testing
