// The whole screenshot flow on a real X screen: the frozen screen is the monitor under the pointer, and
// both the picture the page is given and the saved area hold exactly its pixels.

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_screen_capture.hpp"
#include "fakes/fake_snip_window.hpp"
#include "library/snip/snip_overlay.hpp"
#include "platform/linux/x11_foreground_window.hpp"
#include "platform/linux/x11_screen_capture.hpp"
#include "support/picture_bytes.hpp"
#include "support/png_files.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_suite.hpp"

namespace quorvale::library {
namespace {

using namespace std::chrono_literals;

// Pixels are read back from the X display itself, so the fixture's picture() is the reference that
// both the shown and the saved pictures are compared with.
class SnipOverlayOnX11 : public testing::XvfbSuite {};

TEST_F(SnipOverlayOnX11, SavesThePickedPartOfTheMonitorUnderThePointer) {
    const platform::ScreenMonitor left{0, 0, 1920, 1080};
    const platform::ScreenMonitor right{1920, 0, 1920, 1080};
    // The monitors lie side by side and the pointer at x = 2200 falls in the right one, which
    // starts at 1920. A flow that took the screen's origin or the left monitor would compare
    // unequal below.
    ASSERT_TRUE(client().set_monitors({{left, true}, {right, false}}));
    ASSERT_TRUE(client().move_pointer(2200, 700));

    testing::TempDir dir;
    testing::FixedKnownFolders folders;
    folders.runtime_folder = dir.path();
    platform::X11ScreenCapture capture(display());
    platform::X11ForegroundWindow foreground(display());
    testing::FakeSnipWindow window;
    auto snipper = std::make_shared<Snipper>();
    const SnipContext context{capture, foreground, window, snipper, folders, SnipWaitLimits{100ms, 10s}};

    // The areas are fractions of the monitor: 0.5 × 1920 = 960, 0.25 × 1080 = 270, 0.25 × 1920 =
    // 480 and 0.5 × 1080 = 540.
    const struct {
        SnipArea area;
        std::uint32_t x, y, w, h;  // of the monitor
    } picks[] = {{{0, 0, 1, 1}, 0, 0, 1920, 1080}, {{0.5, 0.25, 0.25, 0.5}, 960, 270, 480, 540}};
    for (const auto& pick : picks) {
        testing::RgbaPicture shown;
        window.when_announced = [&](const SnipSession& session) {
            if (auto picture = window.picture(session.path)) {
                shown = testing::decode_picture(*picture);
            }
            snipper->ready(session.id);
        };
        // The id is read from the snipper at the time of the call, because the second pass runs
        // under a new session id.
        window.when_shown = [&] { snipper->finish(snipper->current()->id, pick.area); };
        // Both passes save to the same path, so the second also shows that an existing shot is
        // replaced by one of another size.
        const auto saved = open_snip_overlay(context, dir / "pending-shot.png");
        ASSERT_TRUE(saved.has_value()) << saved.error().text_form();
        ASSERT_TRUE(*saved);
        ASSERT_EQ(shown.width, 1920u);
        EXPECT_TRUE(shown.pixels == testing::crop_rgba(picture(), screen_width, 1920, 0, 1920, 1080));
        const testing::RgbaPicture shot = testing::read_png(dir / "pending-shot.png");
        ASSERT_EQ(shot.width, pick.w);
        ASSERT_EQ(shot.height, pick.h);
        // The pick is relative to the monitor, so 1920 is added to reach its column in the whole
        // screen.
        EXPECT_TRUE(shot.pixels ==
                    testing::crop_rgba(picture(), screen_width, 1920 + pick.x, pick.y, pick.w, pick.h));
    }
    // Off the screen until the page is ready, then onto the monitor under the pointer.
    const std::vector<std::string> log = window.log();
    // The window and its log are shared by both passes; session 1 marks the first.
    const auto announced = std::find(log.begin(), log.end(), "snip-open 1");
    ASSERT_NE(announced, log.end());
    const auto placed = std::find_if(log.begin(), log.end(),
                                     [](const std::string& line) { return line.starts_with("position "); });
    ASSERT_NE(placed, log.end());
    EXPECT_EQ(*placed, "position -30000,-30000");
    EXPECT_EQ(*(announced + 1), "position 1920,0");
}

}  // namespace
}  // namespace quorvale::library
