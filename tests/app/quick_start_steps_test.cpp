/*
 * Builds the quick-start steps over a fake shell, then feeds key events into the shortcut set-up
 * and judges the outcome by the controller's state, the visible windows and the events sent. The
 * steps leave their objects in the shell's state store, and the tests fetch them from there. SetUp
 * makes just the core and the windows; each test calls set_up_steps itself, after any change it
 * needs to the stored settings. Screenshots are counted by a callback, which can be told to fail.
 */
#include "app/quick_start_steps.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "app/hot_corner_runtime.hpp"
#include "app/login_item.hpp"
#include "app/quick_controller.hpp"
#include "app/recording_fixture.hpp"
#include "app/shortcut_managers.hpp"
#include "app/windows.hpp"
#include "fakes/fake_blocking_pool.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "storage/settings_update.hpp"

namespace quorvale::app {
namespace {

using platform::ShortcutState;

// The parse result is dereferenced unchecked, so the text must be an accelerator that the parser
// accepts.
platform::ShortcutKey key_of(std::string_view accelerator) {
    return shortcut_key(*platform::parse_accelerator(accelerator));
}

// Gives no pointer sample, so the hot corner has no position to act on and the popup seen here
// comes from the key press.
class NoPointer final : public platform::HotCornerProbe {
public:
    std::optional<platform::HotCornerSample> probe() override { return std::nullopt; }
};

// The start-up steps of quick start over a FakeShell with the program's windows.
class QuickStartStepsTest : public testing::RecordingFixture {
protected:
    void SetUp() override {
        core = make_recording_core();
        ASSERT_TRUE(create_app_windows(*shell));
    }

    // Not part of SetUp because the stored shortcut takes effect during these steps: a test that
    // wants another one, such as "K", has to save it before this call.
    void set_up_steps() {
        QuickStartSetup().build(shell, core);
        LoginItemSetup().build(shell);
        shortcuts->setup(shell, core);
    }

    std::size_t app_errors() const { return shell->events_named("app-error").size(); }

    std::shared_ptr<AppCore> core;
    std::shared_ptr<testing::InlineBlockingPool> pool = std::make_shared<testing::InlineBlockingPool>();
    // Counts failed screenshots too, since the callback increments it before it looks at
    // screenshot_failure.
    std::atomic<int> screenshots{0};
    std::optional<base::AppError> screenshot_failure;
    // Has to stay below the pool: members are initialised in declaration order, and the pool is
    // handed over here. The screenshot callback reads the two members above through this fixture.
    std::shared_ptr<ShortcutsSetup> shortcuts = std::make_shared<ShortcutsSetup>(
        pool,
        [this](const platform::ShellHandle&) -> base::Status {
            ++screenshots;
            if (screenshot_failure) {
                return base::fail(*screenshot_failure);
            }
            return {};
        },
        [](const platform::ShellHandle&) { return std::make_shared<NoPointer>(); });
};

TEST_F(QuickStartStepsTest, PressesReachTheControllerOrTheScreenshotWhileThePillShows) {
    set_up_steps();
    auto controller = shell->states().get<QuickController>();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(shell->states().get<QuickStartHooks>());
    ASSERT_TRUE(shell->states().get<LoginItem>());
    ASSERT_TRUE(shell->states().get<HotCornerRuntime>());
    EXPECT_TRUE(shell->states().get<ShortcutManager>()->status().registered);
    EXPECT_FALSE(shell->states().get<ScreenshotShortcut>()->status().registered);

    const auto quick = key_of("CommandOrControl+Shift+Space");
    const auto shot = key_of("Control+Shift+S");
    // A release must do nothing. If it counted as a second press, one keystroke would open the
    // popup and close it again.
    shortcuts->on_shortcut(shell, quick, ShortcutState::released);
    EXPECT_EQ(controller->state(), QuickState::Idle);
    shortcuts->on_shortcut(shell, quick, ShortcutState::pressed);
    EXPECT_EQ(controller->state(), QuickState::Popup);
    EXPECT_TRUE(shell->window("popup")->visible);

    // Not armed: the screenshot key is nobody's.
    shortcuts->on_shortcut(shell, shot, ShortcutState::pressed);
    EXPECT_EQ(screenshots, 0);

    // A recording from elsewhere shows the pill, which arms the screenshot shortcut.
    controller->recording_changed(true);
    EXPECT_TRUE(shell->window("pill")->visible);
    EXPECT_TRUE(shell->states().get<ScreenshotShortcut>()->status().registered);
    shortcuts->on_shortcut(shell, shot, ShortcutState::pressed);
    shortcuts->on_shortcut(shell, shot, ShortcutState::released);
    EXPECT_EQ(screenshots, 1);

    // A press that finds nothing recording is dropped silently, so the count stays at 0. Another
    // failure, here the i/o error, is reported to the user and brings it to 1.
    screenshot_failure = base::AppError(base::AppError::Kind::NotRecording);
    shortcuts->on_shortcut(shell, shot, ShortcutState::pressed);
    EXPECT_EQ(app_errors(), 0u);
    screenshot_failure = base::io_error("no display");
    shortcuts->on_shortcut(shell, shot, ShortcutState::pressed);
    EXPECT_EQ(app_errors(), 1u);

    controller->recording_changed(false);
    EXPECT_FALSE(shell->states().get<ScreenshotShortcut>()->status().registered);
}

TEST_F(QuickStartStepsTest, AStoredShortcutWithoutModifiersIsReportedOnceAndKept) {
    ASSERT_TRUE(core->update_settings(
        [](storage::StoredSettings& stored) { return storage::update_settings_shortcut(stored, "K"); }));
    set_up_steps();
    ASSERT_EQ(app_errors(), 1u);
    EXPECT_NE(shell->events_named("app-error")[0].payload.find("shortcut_invalid"), std::string::npos);
    const records::ShortcutStatus status = shell->states().get<ShortcutManager>()->status();
    // The unusable text stays in the status, unregistered and with its error, rather than being
    // replaced by a default.
    EXPECT_EQ(status.accelerator, "K");
    EXPECT_FALSE(status.registered);
    ASSERT_TRUE(status.error);
    EXPECT_EQ(status.error->code(), "shortcut_invalid");
}

TEST_F(QuickStartStepsTest, TheControllerRecordsThroughTheCore) {
    set_up_steps();
    auto controller = shell->states().get<QuickController>();
    ASSERT_TRUE(controller->quick_start("Sprint", records::RecordingType::prompt));
    EXPECT_EQ(controller->state(), QuickState::Recording);
    EXPECT_TRUE(shell->window("pill")->visible);
    EXPECT_EQ(core->settings().lastProject, "Sprint");
    speak();
    ASSERT_TRUE(controller->quick_stop());
    EXPECT_EQ(controller->state(), QuickState::Idle);
    EXPECT_FALSE(shell->window("pill")->visible);
    EXPECT_TRUE(std::filesystem::is_regular_file(root() / "Sprint" / "20250301-0900" / "audio.m4a"));

    // A failed start is reported and leaves the controller idle.
    mic_error = base::AppError(base::AppError::Kind::MicUnavailable, "no input device");
    // Compared as a difference, so the check holds whatever was reported earlier in the test.
    const std::size_t before = errors_sent("mic_unavailable");
    auto answer = controller->quick_start("Sprint", records::RecordingType::prompt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code(), "mic_unavailable");
    EXPECT_EQ(controller->state(), QuickState::Idle);
    EXPECT_EQ(errors_sent("mic_unavailable"), before + 1);
}

}  // namespace
}  // namespace quorvale::app
