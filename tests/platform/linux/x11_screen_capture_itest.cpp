// The X11 screen capture against a private Xvfb with two RandR monitors side by side and a picture in
// which every pixel tells its position: the monitor under the pointer, exact pixels, exact crops.

#include <gtest/gtest.h>

#include "platform/linux/x11_foreground_window.hpp"
#include "platform/linux/x11_screen_capture.hpp"
#include "support/time_limits.hpp"
#include "support/xvfb_suite.hpp"

namespace quorvale::platform {
namespace {

using testing::crop_rgba;

// The monitors meet without a gap: the left one covers x from 0 to 1919, the right one from 1920
// to 3839.
const ScreenMonitor left_monitor{0, 0, 1920, 1080};
const ScreenMonitor right_monitor{1920, 0, 1920, 1080};

class X11ScreenCaptureTest : public testing::XvfbSuite {
protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        // A skip raised in the base SetUp ends only that function, so without this check the
        // monitor setup would still run.
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(client().set_monitors({{left_monitor, true}, {right_monitor, false}}));
    }

    // Cuts the wanted pixels out of the suite's picture. The position counts from the corner of
    // the whole screen, not of a monitor, and screen_width is the length of a picture row.
    std::vector<std::uint8_t> expected(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        return crop_rgba(picture(), screen_width, x, y, w, h);
    }
};

TEST_F(X11ScreenCaptureTest, CapturesTheMonitorUnderThePointerPixelExact) {
    X11ScreenCapture capture(display());
    const struct {
        std::int16_t x, y;
        ScreenMonitor monitor;
    } cases[] = {
        {2500, 300, right_monitor},
        {1920, 0, right_monitor},  // the left edge belongs to the monitor
        {1919, 1079, left_monitor},
        {0, 0, left_monitor},
    };
    // One capture object serves all the moves, so a monitor remembered from an earlier call would
    // fail here. The points 1920 and 1919 lie on either side of the shared edge.
    for (const auto& each : cases) {
        ASSERT_TRUE(client().move_pointer(each.x, each.y));
        EXPECT_EQ(capture.monitor_at_cursor(), each.monitor) << each.x << "," << each.y;
    }

    ASSERT_TRUE(client().move_pointer(3000, 500));
    const std::optional<ScreenMonitor> monitor = capture.monitor_at_cursor();
    ASSERT_EQ(monitor, right_monitor);
    // Regions are given in screen coordinates: the right monitor starts at x = 1920, not at 0.
    auto image = capture.capture_screen_region({1920, 0, 1920, 1080});
    ASSERT_TRUE(image.has_value()) << image.error().text_form();
    EXPECT_EQ(image->width, 1920u);
    EXPECT_EQ(image->height, 1080u);
    // Compares 1920 × 1080 × 4 = 8,294,400 bytes, alpha included.
    EXPECT_TRUE(image->rgba == expected(1920, 0, 1920, 1080));
}

TEST_F(X11ScreenCaptureTest, CropsRegionsExactlyAndPaintsOffScreenBlack) {
    X11ScreenCapture capture(display());
    // Rounded halves away from zero: (100.5, 50.4) starts at (101, 50).
    auto region = capture.capture_screen_region({100.5, 50.4, 600, 400});
    ASSERT_TRUE(region.has_value()) << region.error().text_form();
    EXPECT_EQ(region->width, 600u);
    EXPECT_TRUE(region->rgba == expected(101, 50, 600, 400));

    // Half off the bottom right corner: the visible quarter, the rest opaque black.
    auto corner = capture.capture_screen_region({3830, 1070, 20, 20});
    ASSERT_TRUE(corner.has_value());
    // The region runs from 3830 to 3849 across and from 1070 to 1089 down, while the monitors end
    // at 3840 and 1080. That leaves 10 × 10 pixels to compare with the picture.
    const std::vector<std::uint8_t> visible = expected(3830, 1070, 10, 10);
    for (std::uint32_t y = 0; y < 20; ++y) {
        for (std::uint32_t x = 0; x < 20; ++x) {
            // The captured rows are 20 pixels long, those of the visible part 10, so the two need
            // different offsets: pixel (3, 2) is at byte 172 here and at byte 92 in the visible
            // part.
            const std::uint8_t* got = &corner->rgba[(y * 20 + x) * 4];
            const bool on_screen = x < 10 && y < 10;
            const std::uint8_t black[4] = {0, 0, 0, 255};
            const std::uint8_t* want = on_screen ? &visible[(y * 10 + x) * 4] : black;
            ASSERT_TRUE(std::equal(got, got + 4, want)) << x << "," << y;
        }
    }
}

// What a monitor of 0 × 0 pixels is captured as; an X server itself gives such a monitor the size of
// its outputs.
TEST_F(X11ScreenCaptureTest, ARectangleWithoutPixelsIsAnEmptyScreen) {
    X11ScreenCapture capture(display());
    // The second rectangle has a height, but its width of 0.4 rounds to 0, so it holds no pixels
    // either.
    for (const ScreenRect& rect : {ScreenRect{0, 0, 0, 0}, ScreenRect{1920, 0, 0.4, 1080}}) {
        const auto image = capture.capture_screen_region(rect);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().code(), "io_error");
        EXPECT_EQ(image.error().message(), "Could not capture the screen (empty screen)");
    }
}

TEST_F(X11ScreenCaptureTest, NoDisplayIsSaidClearly) {
    // A display that cannot be reached does not fail the construction. It shows in each call
    // instead: no monitor from one, an error that names the reason from the other.
    X11ScreenCapture capture("/nonexistent/socket:0");
    EXPECT_EQ(capture.monitor_at_cursor(), std::nullopt);
    const auto image = capture.capture_screen_region({0, 0, 10, 10});
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), "Could not capture the screen (no X display)");
}

TEST_F(X11ScreenCaptureTest, TheActiveWindowIsReadAndGivenBack) {
    X11ForegroundWindow foreground(display());
    const std::uint32_t window = client().create_window();
    ASSERT_TRUE(client().set_active_window(window));
    EXPECT_EQ(foreground.active(), window);
    // With the property taken away, the same object must answer that there is no active window,
    // not repeat the one it read before.
    ASSERT_TRUE(client().set_active_window(std::nullopt));
    EXPECT_EQ(foreground.active(), std::nullopt);

    // The client takes the window manager's role before activate runs, because the activation
    // arrives as a request that the manager receives and the test then waits for.
    ASSERT_TRUE(client().become_window_manager());
    foreground.activate(window);
    // The wait ends after five seconds, scaled by the test's time limits; without a request by
    // then the result is empty and the next line ends the test.
    const auto request = client().next_activation_request(
        static_cast<int>(testing::scaled(std::chrono::milliseconds(5000)).count()));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->window, window);
    EXPECT_EQ(request->source, 2u);
}

// A server without MIT-SHM (as a remote display behaves) is read through GetImage, with the same pixels.
TEST(X11ScreenCaptureWithoutSharedMemory, ReadsThroughGetImage) {
    // Needs a server of its own, since the extension is switched off by an argument at the start.
    auto server = testing::XvfbServer::start("800x600x24", {"-extension", "MIT-SHM"});
    if (!server) {
        GTEST_SKIP() << "Xvfb is not available: " << server.error();
    }
    auto client = testing::X11TestClient::connect((*server)->display());
    ASSERT_TRUE(client.has_value());
    const std::vector<std::uint8_t> picture = testing::coordinate_picture(800, 600);
    ASSERT_TRUE(client->show_picture(800, 600, picture));
    X11ScreenCapture capture((*server)->display());
    auto image = capture.capture_screen_region({10, 20, 300, 200});
    ASSERT_TRUE(image.has_value()) << image.error().text_form();
    // The crop steps through rows of 800 pixels, the width of this server's picture, not the
    // suite's screen_width.
    EXPECT_TRUE(image->rgba == crop_rgba(picture, 800, 10, 20, 300, 200));
}

}  // namespace
}  // namespace quorvale::platform
