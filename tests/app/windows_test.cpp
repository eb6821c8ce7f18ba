/*
 * Checks how the app's windows are built, opened, closed and placed, using a fake shell that keeps
 * windows in memory and logs the calls made on it. The fixture installs an event handler that
 * leads to on_window_event, then builds the whole window set, so its tests begin with six hidden
 * windows. Tests of missing or unbuildable windows make their own empty shell instead. Many
 * expectations compare slices of the log, which makes the order of the shell calls part of what is
 * checked.
 */
#include "app/windows.hpp"

#include <gtest/gtest.h>

#include "app/core_fixture.hpp"
#include "app/state_hooks.hpp"
#include "app/window_quick_ui.hpp"
#include "app/window_set.hpp"
#include "fakes/fake_blocking_pool.hpp"
#include "fakes/fake_job_spawner.hpp"

namespace quorvale::app {
namespace {

using platform::WindowEvent;
using testing::EmittedEvent;

class WindowsTest : public testing::CoreFixture {
protected:
    void SetUp() override {
        platform::ShellConfig config;
        // The handler captures the fixture and hands over its pool, so events may be sent through
        // the shell just as long as the fixture lives. A close asked of the shell thereby runs the
        // same code as a direct call of on_window_event.
        config.window_event = [this](const platform::ShellHandle& app, std::string_view label,
                                     const WindowEvent& event) { on_window_event(app, pool, label, event); };
        shell->install(std::move(config));
        ASSERT_TRUE(create_app_windows(*shell));
    }

    // Takes a line count noted earlier and returns what was logged after it. The count must not
    // exceed the present size; an equal one gives an empty list.
    std::vector<std::string> log_since(std::size_t start) const {
        auto lines = shell->log_lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(start), lines.end()};
    }

    testing::InlineBlockingPool pool;
};

// The encoding works on bytes, not characters: "é" is two bytes in UTF-8 and becomes %C3%A9. A
// space becomes %20 rather than a plus sign, and the hex digits are upper case. The last case
// gives its length because a plain literal would end at the zero byte.
TEST(SettingsUrl, EncodesEveryByteButTheUnreservedOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {"models", "settings.html?tab=models"},
        {"a b/é", "settings.html?tab=a%20b%2F%C3%A9"},
        {"A-Z_a.z~09", "settings.html?tab=A-Z_a.z~09"},
        {"", "settings.html?tab="},
        {"?&=#%", "settings.html?tab=%3F%26%3D%23%25"},
        {std::string("\x00\x7f\xff", 3), "settings.html?tab=%00%7F%FF"},
    };
    for (const auto& [tab, url] : cases) {
        EXPECT_EQ(settings_url(tab), url);
    }
}

TEST(WindowSet, HasTheSixWindowsInOrderAllBuiltByTheCoreAndHidden) {
    std::vector<std::string> labels;
    for (const auto& entry : window_set()) {
        labels.push_back(entry.label);
        EXPECT_FALSE(entry.created_by_shell) << entry.label;
        EXPECT_FALSE(entry.visible) << entry.label;
        EXPECT_FALSE(entry.decorations) << entry.label;
    }
    // The order matters beyond this list: the shell is expected to hold the windows in the same
    // order once they are built.
    EXPECT_EQ(labels, (std::vector<std::string>{"main", "settings", "welcome", "popup", "pill", "snip"}));
    EXPECT_EQ(window_set_entry("settings")->url, "settings.html");
    EXPECT_EQ(window_set_entry("pill")->size, (platform::LogicalSize{260, 44}));
    EXPECT_EQ(window_set_entry("nothing"), nullptr);
}

TEST_F(WindowsTest, CreatesTheSixWindowsHiddenAndRoundsThree) {
    EXPECT_EQ(shell->window_labels(),
              (std::vector<std::string>{"main", "settings", "welcome", "popup", "pill", "snip"}));
    EXPECT_TRUE(shell->visible_windows().empty());
    // The first six lines are the creations, one for each window. The rounding follows once all
    // six exist.
    EXPECT_EQ(log_since(6), (std::vector<std::string>{"round main", "round settings", "round welcome"}));

    // A second call builds nothing: every window exists.
    const auto before = shell->log_lines().size();
    ASSERT_TRUE(create_app_windows(*shell));
    // The rounding is not tied to the building, so it is repeated for windows that were already
    // there.
    EXPECT_EQ(log_since(before), (std::vector<std::string>{"round main", "round settings", "round welcome"}));
}

// Welcome is third in the set, so main and settings exist when it fails. They are not taken back,
// and popup, pill and snip are not tried.
TEST(CreateAppWindows, TheFirstWindowThatCannotBeBuiltStopsTheWalk) {
    auto shell = std::make_shared<testing::FakeShell>();
    shell->fail_create("welcome");
    auto created = create_app_windows(*shell);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "could not build welcome");
    EXPECT_EQ(shell->window_labels(), (std::vector<std::string>{"main", "settings"}));
}

// Main is brought up and disabled before settings appears, so the user cannot work in it behind
// the open settings. The existing page keeps its address and learns the tab from an event, whose
// payload is JSON and therefore carries its own quotes.
TEST_F(WindowsTest, OpeningSettingsThatExistsSendsTheTabAndDisablesMain) {
    const auto before = shell->log_lines().size();
    ASSERT_TRUE(open_settings_window(*shell, std::string("models")));
    EXPECT_EQ(log_since(before), (std::vector<std::string>{
                                     "unminimize main", "show main", "disable main",
                                     "emit main settings-open true", "unminimize settings", "show settings",
                                     "focus settings", "emit settings settings-tab \"models\""}));
    EXPECT_EQ(shell->window("settings")->entry.url, "settings.html");
    EXPECT_FALSE(shell->window("main")->enabled);
}

// A new page gets its tab from the address, so no settings-tab event is sent. This shell has no
// main window either, and the opening still succeeds.
TEST(OpenSettings, AMissingWindowIsBuiltWithTheTabInItsAddress) {
    auto shell = std::make_shared<testing::FakeShell>();
    ASSERT_TRUE(open_settings_window(*shell, std::string("a b")));
    EXPECT_EQ(shell->window("settings")->entry.url, "settings.html?tab=a%20b");
    EXPECT_TRUE(shell->window("settings")->visible);
    EXPECT_TRUE(shell->events_named("settings-tab").empty());
}

TEST_F(WindowsTest, AFailedShowOfSettingsIsAnswered) {
    // Showing settings comes after main was shown and disabled, so the failure strikes in the
    // middle of the sequence.
    shell->fail_show("settings");
    auto opened = open_settings_window(*shell, std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code(), "io_error");
    // The earlier steps stay done.
    EXPECT_FALSE(shell->window("main")->enabled);
}

TEST_F(WindowsTest, ClosingSettingsHidesItAndGivesMainBackItsInput) {
    ASSERT_TRUE(open_settings_window(*shell, std::nullopt));
    // This goes through the handler installed in SetUp. Main gets the focus back because opening
    // settings had made it visible.
    ASSERT_TRUE(shell->request_window_close("settings"));  // the window's close control
    EXPECT_FALSE(shell->window("settings")->visible);
    EXPECT_TRUE(shell->window("main")->enabled);
    EXPECT_TRUE(shell->window("main")->focused);
    EXPECT_EQ(shell->events_named("settings-open").back(), (EmittedEvent{"main", "settings-open", "false"}));
}

TEST_F(WindowsTest, ClosingSettingsFocusesMainOnlyWhenItIsVisible) {
    // Settings is shown directly, without open_settings_window, so main is still hidden. Closing
    // must enable main all the same but must not focus a window nobody can see.
    ASSERT_TRUE(shell->show_window("settings"));
    shell->send_window_event("settings", {WindowEvent::Kind::close_requested});
    EXPECT_TRUE(shell->window("main")->enabled);
    EXPECT_FALSE(shell->window("main")->focused);
}

TEST_F(WindowsTest, ClosingAnyOtherWindowHidesItAndNeverDestroysItButThePillStays) {
    // The pill shows while a recording runs, whatever the window manager is asked (Alt+F4).
    for (const auto& [label, stays] : {std::pair{"main", false}, std::pair{"popup", false},
                                       std::pair{"pill", true}, std::pair{"snip", false}}) {
        ASSERT_TRUE(shell->show_window(label));
        on_window_event(shell, pool, label, {WindowEvent::Kind::close_requested});
        ASSERT_TRUE(shell->window(label)) << label;
        EXPECT_EQ(shell->window(label)->visible, stays) << label;
    }
    // No exit was asked for, even though main was among the closed windows: closing it leaves the
    // app running.
    EXPECT_FALSE(shell->exit_code());
}

TEST_F(WindowsTest, ClosingWelcomeFinishesOnboarding) {
    auto core = make_core(std::make_shared<testing::HeldJobSpawner>());
    ASSERT_FALSE(core->settings().onboarded);
    ASSERT_TRUE(open_welcome_window(*shell));

    // The results are read straight after this call, so whatever the handler gives to the pool has
    // to be finished when it returns.
    on_window_event(shell, pool, "welcome", {WindowEvent::Kind::close_requested});
    EXPECT_TRUE(core->settings().onboarded);
    EXPECT_FALSE(shell->window("welcome")->visible);
    EXPECT_TRUE(shell->window("main")->visible);
    EXPECT_TRUE(shell->window("main")->focused);
    // The flag must reach the settings file too, not just the core's memory, or the welcome window
    // would come back at the next start.
    EXPECT_TRUE(testing::read_file(dir / "config" / "app.quorvale.desktop" / "settings.json")
                    .find("\"onboarded\": true") != std::string::npos);
    EXPECT_EQ(shell->events_named("recording-status").size(), 1U);
}

// Centring comes before showing, so the window does not jump while the user looks at it.
TEST_F(WindowsTest, OpeningWelcomeCentresShowsAndFocusesIt) {
    const auto before = shell->log_lines().size();
    ASSERT_TRUE(open_welcome_window(*shell));
    EXPECT_EQ(log_since(before),
              (std::vector<std::string>{"centre welcome", "show welcome", "focus welcome"}));
}

TEST(OpenWelcome, AMissingWindowIsBuiltAndRounded) {
    auto shell = std::make_shared<testing::FakeShell>();
    ASSERT_TRUE(open_welcome_window(*shell));
    EXPECT_EQ(shell->log_lines(),
              (std::vector<std::string>{"create welcome", "round welcome", "centre welcome", "show welcome",
                                        "focus welcome"}));
}

// Walks through the combinations: hidden, visible without focus, both, and visible after another
// window took the focus. Just the third counts as in view, and a shell without a main window
// answers false instead of failing.
TEST_F(WindowsTest, MainIsInViewOnlyWhenVisibleAndFocused) {
    EXPECT_FALSE(main_window_in_view(*shell));
    ASSERT_TRUE(shell->show_window("main"));
    EXPECT_FALSE(main_window_in_view(*shell));
    ASSERT_TRUE(shell->focus_window("main"));
    EXPECT_TRUE(main_window_in_view(*shell));
    ASSERT_TRUE(shell->focus_window("popup"));
    EXPECT_FALSE(main_window_in_view(*shell));
    EXPECT_FALSE(main_window_in_view(*std::make_shared<testing::FakeShell>()));
}

class FollowingQuickStart final : public QuickStartHooks {
public:
    void recording_changed(bool recording) override { changes.push_back(recording); }
    void popup_lost_focus() override { ++cancels; }
    std::vector<bool> changes;
    int cancels = 0;
};

TEST_F(WindowsTest, ThePopupLosingTheFocusCancelsTheQuickStart) {
    // With no hooks registered yet, the event must pass without effect.
    on_window_event(shell, pool, "popup", {WindowEvent::Kind::focus_changed, false});  // no controller yet
    auto quick = std::make_shared<FollowingQuickStart>();
    // Registered under the interface type, which is what the app code knows; the test keeps its
    // own pointer to read the count.
    shell->states().manage<QuickStartHooks>(quick);
    on_window_event(shell, pool, "popup", {WindowEvent::Kind::focus_changed, true});
    on_window_event(shell, pool, "main", {WindowEvent::Kind::focus_changed, false});
    EXPECT_EQ(quick->cancels, 0);
    on_window_event(shell, pool, "popup", {WindowEvent::Kind::focus_changed, false});
    EXPECT_EQ(quick->cancels, 1);
}

platform::Monitor monitor(std::int32_t left, std::int32_t top, std::uint32_t width, std::uint32_t height,
                          double scale) {
    platform::Monitor made;
    made.position = {left, top};
    made.size = {width, height};
    made.scale_factor = scale;
    return made;
}

// The expected places fit a popup 420 pixels wide, centred across the monitor with its top a
// quarter of the way down. On the first monitor that is (1920 - 420) / 2 = 750 and 1080 / 4 = 270;
// on the second 1920 + (2560 - 420) / 2 = 2990 and 1440 / 4 = 360. The cursor at x 1920 tests the
// edge: that column already belongs to the second monitor.
TEST_F(WindowsTest, ThePopupGoesToTheMonitorUnderTheCursor) {
    shell->set_monitors({monitor(0, 0, 1920, 1080, 1.0), monitor(1920, 0, 2560, 1440, 1.5)}, 0);
    WindowQuickUi ui(shell);
    struct Case {
        std::optional<platform::CursorPosition> cursor;
        platform::PhysicalPosition expected;
    } cases[] = {
        {platform::CursorPosition{2500, 700}, {2990, 360}},
        {platform::CursorPosition{10, 10}, {750, 270}},
        {platform::CursorPosition{1920, 1200}, {2990, 360}},
        // Between monitors, or no pointer at all: the primary monitor.
        {platform::CursorPosition{100, 1100}, {750, 270}},
        {std::nullopt, {750, 270}},
    };
    for (const auto& c : cases) {
        shell->set_cursor(c.cursor);
        const auto before = shell->log_lines().size();
        ui.show_popup();
        EXPECT_EQ(shell->window("popup")->position, c.expected);
        const auto lines = log_since(before);
        ASSERT_GE(lines.size(), 3U);
        // Just the last three lines are compared, since placing the popup may log lines before
        // them. The event goes out ahead of the showing, so the page hears of it before it is
        // seen.
        EXPECT_EQ(
            std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"emit popup quick-popup-open null", "show popup", "focus popup"}));
    }
    ui.hide_popup();
    EXPECT_FALSE(shell->window("popup")->visible);
}

TEST_F(WindowsTest, WithNoMonitorThePopupShowsWhereItIs) {
    shell->set_monitors({}, std::nullopt);
    WindowQuickUi ui(shell);
    ui.show_popup();
    // Nothing to place it on means no move at all: the position stays unset, yet the popup is
    // shown.
    EXPECT_FALSE(shell->window("popup")->position);
    EXPECT_TRUE(shell->window("popup")->visible);
}

class CountingPillShortcut final : public PillShortcut {
public:
    base::Status arm() override {
        // Counted before the refusal, so a failed attempt shows in the count as well.
        ++arms;
        if (refuse) {
            return base::fail(base::AppError::Kind::ShortcutUnavailable,
                              "Could not register Control+Shift+S");
        }
        return {};
    }
    void disarm() override { ++disarms; }
    int arms = 0;
    int disarms = 0;
    bool refuse = false;
};

TEST_F(WindowsTest, ThePillIsPlacedOnceOnThePrimaryMonitorAndArmsTheShortcut) {
    shell->set_monitors({monitor(-2560, 0, 2560, 1440, 2.0), monitor(0, 0, 1920, 1080, 1.5)}, 1);
    auto shortcut = std::make_shared<CountingPillShortcut>();
    shell->states().manage<PillShortcut>(shortcut);
    WindowQuickUi ui(shell);

    ui.show_pill();
    // The x is the primary monitor's right edge less the pill's width of 260 and a margin of 24,
    // which gives 1636. The primary is the second in the list, so taking the first would give a
    // negative x.
    EXPECT_EQ(shell->window("pill")->position, (platform::PhysicalPosition{1920 - 260 - 24, 24}));
    EXPECT_TRUE(shell->window("pill")->visible);
    // The pill must not take the keyboard from the program the user is working in.
    EXPECT_FALSE(shell->window("pill")->focused);
    EXPECT_EQ(shortcut->arms, 1);

    ui.hide_pill();
    EXPECT_FALSE(shell->window("pill")->visible);
    EXPECT_EQ(shortcut->disarms, 1);

    // The user moved it; a later showing leaves it there.
    ASSERT_TRUE(shell->move_window("pill", {40, 500}));
    ui.show_pill();
    EXPECT_EQ(shell->window("pill")->position, (platform::PhysicalPosition{40, 500}));
    EXPECT_EQ(shortcut->arms, 2);
}

// A refused shortcut does not undo the showing. The error goes out as one app-error event, and
// main is made visible.
TEST_F(WindowsTest, AShortcutThatCannotBeArmedIsReportedAndThePillStays) {
    auto core = make_core(std::make_shared<testing::HeldJobSpawner>());
    auto shortcut = std::make_shared<CountingPillShortcut>();
    shortcut->refuse = true;
    shell->states().manage<PillShortcut>(shortcut);
    WindowQuickUi ui(shell);
    ui.show_pill();
    EXPECT_TRUE(shell->window("pill")->visible);
    ASSERT_EQ(shell->events_named("app-error").size(), 1U);
    EXPECT_EQ(shell->events_named("app-error")[0].payload,
              R"({"code":"shortcut_unavailable","message":"Could not register Control+Shift+S"})");
    EXPECT_TRUE(shell->window("main")->visible);
}

}  // namespace
}  // namespace quorvale::app
