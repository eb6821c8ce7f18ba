/*
 * Runs shortcut changes against recording starts and stops, to show that these threads never end
 * up waiting on each other. One pair of threads changes the two shortcuts and saves the settings;
 * another pair records, one through the core and one through the quick-start controller. The
 * changers go on until both starters have finished, so the contention lasts for the whole run.
 * Afterwards the controller must be idle and the screenshot key released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "app/core_quick_recorder.hpp"
#include "app/quick_controller.hpp"
#include "app/recording_fixture.hpp"
#include "app/shortcut_managers.hpp"
#include "app/window_quick_ui.hpp"
#include "app/window_set.hpp"
#include "fakes/fake_registrar.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;

// The program's own wiring of the shortcuts, the quick-start controller and the pill: a recording's status
// reaches the controller, whose pill arms the screenshot shortcut, while the shortcut commands save the
// settings, which send the status too.
class ShortcutRaceTest : public testing::RecordingFixture {
protected:
    // The windows and the pill's shortcut are put in place before the controller that works with
    // them is created; a failed window creation ends the setup and the test body is not run.
    void SetUp() override {
        mics.prefill = 2;
        core = make_recording_core();
        for (std::string_view label : {window_label::popup, window_label::pill}) {
            ASSERT_TRUE(shell->create_window(*window_set_entry(label)));
        }
        shell->states().manage<PillShortcut>(shot);
        controller = QuickController::create(std::make_shared<CoreQuickRecorder>(core),
                                             std::make_shared<WindowQuickUi>(shell));
        shell->states().manage<QuickStartHooks>(controller);
    }

    // Declared first because both managers below are built from it; they share it.
    std::shared_ptr<testing::FakeRegistrar> registrar = std::make_shared<testing::FakeRegistrar>();
    std::shared_ptr<ScreenshotShortcut> shot =
        std::make_shared<ScreenshotShortcut>(registrar, default_screenshot_shortcut);
    std::shared_ptr<ShortcutManager> quick = std::make_shared<ShortcutManager>(registrar);
    std::shared_ptr<AppCore> core;
    std::shared_ptr<QuickController> controller;
};

TEST_F(ShortcutRaceTest, ShortcutChangesNeverWaitForeverOnStartsStopsAndQuickStarts) {
    // Bounded by count, not time: the clock stands still, and one minute holds 99 recording folders.
    constexpr int cycles = 20;
    std::atomic<bool> starting_done{false};
    std::atomic<int> changes{0};
    std::atomic<int> recorded{0};

    // Even turns set the first key and odd turns the second. The two changers' key pairs have
    // nothing in common, so no change can be refused as a conflict and each must succeed.
    auto changer = [&](bool screenshot) {
        const char* keys[2] = {screenshot ? "Control+Shift+S" : "Control+Shift+Space",
                               screenshot ? "Alt+Shift+S" : "Alt+Shift+Space"};
        for (int turn = 0; !starting_done; ++turn) {
            auto changed = screenshot ? set_screenshot_shortcut(*shot, *core, keys[turn % 2])
                                      : set_quick_shortcut(*quick, *core, keys[turn % 2]);
            EXPECT_TRUE(changed) << changed.error().text_form();
            ++changes;
        }
    };
    auto core_starter = [&] {
        for (int cycle = 0; cycle < cycles; ++cycle) {
            // A start may find the other thread's recording running, so successes are counted and
            // not required; two starters of 20 cycles make at most 40 recordings.
            recorded += core->start_recording() ? 1 : 0;
            (void)core->stop_recording();
        }
    };
    auto quick_starter = [&] {
        for (int cycle = 0; cycle < cycles; ++cycle) {
            recorded += controller->quick_start("Other", records::RecordingType::brainstorm) ? 1 : 0;
            (void)controller->quick_stop();
            controller->tray_stop();
        }
    };

    auto all = std::async(std::launch::async, [&] {
        std::vector<std::jthread> changers;
        changers.emplace_back(changer, true);
        changers.emplace_back(changer, false);
        {
            // Leaving this block joins the starters, and only then is the flag set that lets the
            // changers end.
            std::vector<std::jthread> starters;
            starters.emplace_back(core_starter);
            starters.emplace_back(quick_starter);
        }
        starting_done = true;
    });
    if (all.wait_for(testing::scaled(15s)) != std::future_status::ready) {
        std::fputs("the shortcut change and the recording threads wait on each other: a deadlock\n", stderr);
        // Aborts because returning would run the future's destructor, which waits for the stuck
        // threads.
        std::abort();
    }
    // Rethrows an exception that escaped the run.
    all.get();
    (void)core->stop_recording();

    // Without these counts the test could pass with nothing having raced.
    EXPECT_GT(recorded.load(), 0);
    EXPECT_GT(changes.load(), 0);
    // Whatever the order, the pill's shortcut is registered exactly while the pill shows.
    EXPECT_EQ(controller->state(), QuickState::Idle);
    EXPECT_FALSE(shot->status().registered);
    EXPECT_FALSE(registrar->holds(shot->status().accelerator));
}

}  // namespace
}  // namespace quorvale::app
