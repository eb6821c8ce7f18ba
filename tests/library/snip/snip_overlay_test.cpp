/*
 * Runs the screenshot flow from capture to saved file against scripted fakes, without a display. A
 * rig holds the fake capture, the fake window and a real snipper; the page is played by two window
 * callbacks, one that loads the picture and reports ready when the session is announced, and one
 * that sends the answer when the window is shown. The tests then compare pixels, the window's
 * ordered log and what is left behind. Since the log records calls in sequence, it is what proves
 * that the window stays off the screen until the page is ready and that cleanup follows hiding.
 */
#include "library/snip/snip_overlay.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "fakes/fake_screen_capture.hpp"
#include "fakes/fake_snip_window.hpp"
#include "support/picture_bytes.hpp"
#include "support/png_files.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_test_client.hpp"

namespace quorvale::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One screenshot flow against fakes: a 64 × 48 screen whose monitor sits at (100, 200) of the virtual
// screen, and a page that the test scripts.
struct SnipRig {
    // The active window gets a recognisable handle, so that a test can tell whether the flow gave
    // the focus back to that very window.
    SnipRig() {
        capture = testing::FakeScreenCapture::covering(64, 48);
        folders.runtime_folder = dir / "run";
        fs::create_directory(dir / "run");
        foreground.active_window = 0x4200007;
    }

    SnipContext context() {
        // The first limit is how long to wait for the page's ready, the second how long for its
        // answer. Both are short so that a page that stays silent costs a test only a fraction of
        // a second.
        return SnipContext{capture, foreground, window, snipper, folders, SnipWaitLimits{20ms, 200ms}};
    }
    fs::path folder() const { return dir / "run" / "app.quorvale.desktop"; }
    fs::path destination() const { return dir / "pending-shot.png"; }

    // The page: loads the picture of the session's path and is ready, then `answer` once the window shows.
    void page_answers(std::optional<SnipArea> answer) {
        // The session is stored first because the shown callback needs its id. Ready comes last:
        // it lets the flow go on to show the window, and the picture must have been read by then.
        window.when_announced = [this](const SnipSession& session) {
            announced = session;
            if (auto picture = window.picture(session.path)) {
                // A session that names a path must have a picture offered under it. The picture
                // under the page counts only when the path is empty, so a mix of the two ways
                // leaves `shown` empty and fails the pixel checks.
                shown = testing::decode_picture(*picture);
            } else if (auto beneath = window.picture_under_page(); beneath && session.path.empty()) {
                shown = {beneath->width, beneath->height, beneath->rgba};
            }
            folder_mode = testing::permission_bits(session.path.parent_path());
            snipper->ready(session.id);
        };
        // `answer` is captured by value because the callback runs after this method has returned.
        // `this` is captured as well, so a rig must stay where it was built once the page is
        // scripted.
        window.when_shown = [this, answer] { snipper->finish(announced.id, answer); };
    }

    // Neither a file nor a picture that the page could still load or that the window still draws.
    bool no_frozen_screen_left() const {
        // The folder itself may remain, as long as it is empty: an iterator equal to the default
        // one has no entries.
        return (!fs::exists(folder()) || fs::directory_iterator(folder()) == fs::directory_iterator()) &&
               window.offers_no_picture() && !window.picture_under_page();
    }

    testing::TempDir dir;
    testing::FakeScreenCapture capture;
    testing::FakeForegroundWindow foreground;
    testing::FakeSnipWindow window;
    testing::FixedKnownFolders folders;
    std::shared_ptr<Snipper> snipper = std::make_shared<Snipper>();
    SnipSession announced;
    testing::RgbaPicture shown;  // what the page decoded
    unsigned folder_mode = 0;
};

TEST(SnipOverlay, SavesThePickedAreaOfTheMonitorUnderThePointer) {
    SnipRig rig;
    // The monitor is the whole 64 × 48 screen, so the picture shown to the page can be compared
    // with the captured pixels without a crop.
    rig.capture.monitor = platform::ScreenMonitor{0, 0, 64, 48};
    fs::create_directories(rig.folder());
    // A file with another run's name lies in the folder beforehand. The check at the end that the
    // folder is empty therefore also covers the removal of leftovers.
    testing::write_file(rig.folder() / "frozen-screen-1-9.png", "left by an earlier run");
    rig.page_answers(SnipArea{0.5, 0.5, 0.25, 0.25});

    auto saved = snip_pending_shot(rig.context(), rig.destination());
    ASSERT_TRUE(saved.has_value()) << saved.error().text_form();
    EXPECT_TRUE(*saved);

    const testing::RgbaPicture shot = testing::read_png(rig.destination());
    ASSERT_EQ(shot.width, 16u);
    ASSERT_EQ(shot.height, 12u);
    // The picked area starts at 0.5 × 64 = 32 and 0.5 × 48 = 24, and measures 0.25 × 64 = 16 by
    // 0.25 × 48 = 12.
    EXPECT_TRUE(shot.pixels == testing::crop_rgba(rig.capture.screen_rgba, 64, 32, 24, 16, 12));

    // The page was shown the screen as captured, from memory.
    EXPECT_EQ(rig.shown.width, 64u);
    EXPECT_EQ(rig.shown.height, 48u);
    EXPECT_TRUE(rig.shown.pixels == rig.capture.screen_rgba);
    EXPECT_EQ(rig.announced.path.parent_path(), rig.folder());
    // rfind from position 0 is a prefix test. The name has to carry this process's id; what
    // follows it is left open.
    EXPECT_EQ(
        rig.announced.path.filename().string().rfind("frozen-screen-" + std::to_string(::getpid()) + "-", 0),
        0u);
    // The mode was read while the session was running, when the folder was in use: only its owner
    // may enter it.
    EXPECT_EQ(rig.folder_mode, 0700u);
    EXPECT_TRUE(rig.no_frozen_screen_left());
    EXPECT_EQ(rig.snipper->current(), std::nullopt);
    // Exactly one activation, of the window that was active before the overlay took the focus.
    EXPECT_EQ(rig.foreground.activated, std::vector<platform::ForegroundWindow::Handle>{0x4200007});

    // The file name contains the process id, so the expected log takes it from the announced
    // session.
    const std::string frozen = rig.announced.path.filename().string();
    // Shown off the screen while the page draws; onto the monitor only once it says the picture is drawn.
    const std::vector<std::string> expected = {"open",
                                               "picture under page 64x48",
                                               "offer " + frozen,
                                               "position -30000,-30000",
                                               "size 64x48",
                                               "position -30000,-30000",
                                               "show",
                                               "snip-open 1",
                                               "position 0,0",
                                               "size 64x48",
                                               "position 0,0",
                                               "show",
                                               "focus",
                                               "hide",
                                               "withdraw " + frozen};
    // The whole log is compared, so an extra or reordered call fails too. The picture is withdrawn
    // only after the window is hidden, and the focus is taken only after the window is on its
    // monitor.
    EXPECT_EQ(rig.window.log(), expected);
}

// A window that draws the frozen screen under its page is given the captured pixels themselves; the page
// is offered no picture to load, and the session names none.
TEST(SnipOverlay, AWindowThatDrawsThePictureUnderItsPageIsGivenThePixels) {
    // A saved shot and a cancelled one must both clear the picture under the page, so the same
    // checks run for each answer.
    for (const std::optional<SnipArea> answer : {std::optional<SnipArea>{{0.25, 0.5, 0.5, 0.25}},
                                                 std::optional<SnipArea>{}}) {
        SnipRig rig;
        rig.window.draws_picture_under_page = true;
        rig.capture.monitor = platform::ScreenMonitor{16, 8, 32, 24};
        rig.page_answers(answer);
        // The result is an expected value, which equals a bool only when it holds one. An error
        // would therefore fail here rather than pass as false.
        ASSERT_EQ(open_snip_overlay(rig.context(), rig.destination()), answer.has_value());
        EXPECT_EQ(rig.announced.path, fs::path());
        // This picture came through the second branch of the page script, which needs the empty
        // path checked above.
        EXPECT_TRUE(rig.shown.pixels == testing::crop_rgba(rig.capture.screen_rgba, 64, 16, 8, 32, 24));
        if (answer) {
            // Within the 32 × 24 monitor the area starts at (8, 12); adding the monitor's origin
            // (16, 8) gives (24, 20). Its size is 0.5 × 32 = 16 by 0.25 × 24 = 6.
            EXPECT_TRUE(testing::read_png(rig.destination()).pixels ==
                        testing::crop_rgba(rig.capture.screen_rgba, 64, 24, 20, 16, 6));
        }
        EXPECT_TRUE(rig.no_frozen_screen_left());
        const std::vector<std::string> log = rig.window.log();
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) {
                      return line.starts_with("offer ");
                  }), 0);
        // Cleared only once the window is hidden, so the page never shows over a bare window.
        ASSERT_GE(log.size(), 2u);
        // The order of the last two entries matters, not just their presence.
        EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
                  (std::vector<std::string>{"hide", "clear picture under page"}));
    }
}

TEST(SnipOverlay, CapturesAndPlacesAtTheMonitorsOwnPosition) {
    SnipRig rig;
    // The monitor is smaller than the screen and away from its origin, so leaving out the offset
    // in the capture, the placing or the crop would show up.
    rig.capture.monitor = platform::ScreenMonitor{16, 8, 32, 24};
    rig.page_answers(SnipArea{0, 0, 1, 1});
    ASSERT_EQ(open_snip_overlay(rig.context(), rig.destination()), true);
    // One capture serves both the page and the saved file. A second one could differ from what the
    // user picked from.
    ASSERT_EQ(rig.capture.requests.size(), 1u);
    EXPECT_EQ(rig.capture.requests[0].x, 16);
    EXPECT_EQ(rig.capture.requests[0].h, 24);
    EXPECT_TRUE(testing::read_png(rig.destination()).pixels ==
                testing::crop_rgba(rig.capture.screen_rgba, 64, 16, 8, 32, 24));
    const std::vector<std::string> log = rig.window.log();
    const auto announced = std::find(log.begin(), log.end(), "snip-open 1");
    ASSERT_NE(announced, log.end());
    // The last two entries, hiding and withdrawing, are cut off, leaving just the steps that bring
    // the window onto its monitor.
    EXPECT_EQ(std::vector<std::string>(announced + 1, log.end() - 2),
              (std::vector<std::string>{"position 16,8", "size 32x24", "position 16,8", "show", "focus"}));
    EXPECT_TRUE(rig.shown.pixels == testing::crop_rgba(rig.capture.screen_rgba, 64, 16, 8, 32, 24));
}

TEST(SnipOverlay, CancelSavesNothing) {
    SnipRig rig;
    rig.page_answers(std::nullopt);
    // Cancelling is a normal outcome: the result holds false, while failures come back as errors.
    EXPECT_EQ(open_snip_overlay(rig.context(), rig.destination()), false);
    EXPECT_FALSE(fs::exists(rig.destination()));
    EXPECT_TRUE(rig.no_frozen_screen_left());
    EXPECT_EQ(rig.snipper->current(), std::nullopt);
}

TEST(SnipOverlay, AnEmptyAreaIsAnErrorAndLeavesNoFile) {
    SnipRig rig;
    // A width of zero covers no pixels whatever the height. Unlike a cancel, this answer is
    // reported as an error.
    rig.page_answers(SnipArea{0.5, 0.5, 0, 0.2});
    const auto saved = open_snip_overlay(rig.context(), rig.destination());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message(), "The screenshot area is empty");
    EXPECT_FALSE(fs::exists(rig.destination()));
    EXPECT_TRUE(rig.no_frozen_screen_left());
}

TEST(SnipOverlay, APageThatNeverAnswersIsShownThenGivenUp) {
    // No page is scripted, so neither ready nor finish is ever sent. The window is shown after the
    // 20 ms limit and the flow gives up at 200 ms with the same result as a cancel.
    SnipRig rig;
    const auto saved = open_snip_overlay(rig.context(), rig.destination());
    EXPECT_EQ(saved, false);
    const std::vector<std::string> log = rig.window.log();
    // Without a ready the window still comes onto its monitor, once the wait for it is over.
    const auto announced = std::find(log.begin(), log.end(), "snip-open 1");
    ASSERT_NE(announced, log.end());
    EXPECT_EQ(std::vector<std::string>(announced + 1, log.end() - 2),
              (std::vector<std::string>{"position 0,0", "size 64x48", "position 0,0", "show", "focus"}));
    EXPECT_EQ(log[log.size() - 2], "hide");
    EXPECT_TRUE(log.back().starts_with("withdraw "));
    EXPECT_TRUE(rig.no_frozen_screen_left());
    EXPECT_EQ(rig.snipper->current(), std::nullopt);
}

TEST(SnipOverlay, ClosingTheWindowEndsTheWait) {
    SnipRig rig;
    rig.window.when_announced = [&rig](const SnipSession& session) { rig.snipper->ready(session.id); };
    // The join holds the flow's own thread inside this callback until close() has returned, so
    // close() must be able to end the session without waiting for that thread.
    rig.window.when_shown = [&rig] {
        // The user closes the window from the shell's thread.
        std::thread([&rig] { rig.window.close(); }).join();
    };
    auto limits_long = rig.context();
    // With an answer limit of 600 s, a quick return can only come from the closing, not from the
    // time running out.
    limits_long.limits = SnipWaitLimits{20ms, 600s};
    EXPECT_EQ(open_snip_overlay(limits_long, rig.destination()), false);
    EXPECT_TRUE(rig.no_frozen_screen_left());
    rig.window.close();  // after the flow: reaches nobody
}

TEST(SnipOverlay, ReadyingPlacesTheHiddenWindowOnTheMonitorUnderThePointerAndOpensNoSession) {
    // The negative x stands for a monitor to the left of the origin, whose position must be passed
    // on unchanged. With no monitor the window is not even opened, so the log is empty.
    const struct {
        const char* name;
        std::optional<platform::ScreenMonitor> monitor;
        std::vector<std::string> log;
    } cases[] = {
        {"a monitor",
         platform::ScreenMonitor{-1280, 0, 1280, 1024},
         {"open", "position -1280,0", "size 1280x1024", "position -1280,0"}},
        {"no display", std::nullopt, {}},
    };
    for (const auto& each : cases) {
        SnipRig rig;
        rig.capture.monitor = each.monitor;
        prepare_snip_overlay(rig.context());
        // The full log has no "show" entry: preparing opens and places the window but leaves it
        // hidden.
        EXPECT_EQ(rig.window.log(), each.log) << each.name;
        EXPECT_TRUE(rig.capture.requests.empty()) << each.name;
        EXPECT_EQ(rig.snipper->current(), std::nullopt) << each.name;
    }
}

// Each case breaks one step on a fresh rig. The step that failed is told by the message alone, as
// the error code is the same throughout.
TEST(SnipOverlay, FailuresBeforeTheSessionLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(SnipRig&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"no display", [](SnipRig& t) { t.capture.monitor.reset(); }, "No display found to capture"},
        {"a 0 x 0 monitor",
         [](SnipRig& t) {
             // A monitor is found here, but it has no pixels, which gives a different message from
             // finding none.
             t.capture.monitor = platform::ScreenMonitor{0, 0, 0, 0};
         },
         "Could not capture the screen (empty screen)"},
        {"capture failure",
         [](SnipRig& t) { t.capture.fail_with = base::io_error("Could not capture the screen (XGetImage)"); },
         "Could not capture the screen (XGetImage)"},
        {"window not configured",
         [](SnipRig& t) {
             t.window.open_failure =
                 SnipWindow::OpenFailure{SnipWindow::OpenFailure::Reason::not_in_window_set, ""};
         },
         "No screenshot window"},
        {"window cannot be built",
         [](SnipRig& t) {
             // The detail given by the window is appended to the message, whereas a window that is
             // not in the set has a fixed text.
             t.window.open_failure =
                 SnipWindow::OpenFailure{SnipWindow::OpenFailure::Reason::build_failed, "no web view"};
         },
         "Could not open the screenshot window: no web view"},
    };
    for (const Case& each : cases) {
        SnipRig t;
        each.arrange(t);
        const auto saved = open_snip_overlay(t.context(), t.destination());
        ASSERT_FALSE(saved.has_value()) << each.name;
        EXPECT_EQ(saved.error().code(), "io_error") << each.name;
        EXPECT_EQ(saved.error().message(), each.message) << each.name;
        EXPECT_TRUE(t.no_frozen_screen_left()) << each.name;
        EXPECT_EQ(t.snipper->current(), std::nullopt) << each.name;
        // The overlay never took the focus, so there is no earlier window to bring back.
        EXPECT_TRUE(t.foreground.activated.empty()) << each.name;
    }
}

}  // namespace
}  // namespace quorvale::library
