// The program on a desktop: the real shell, the real pages and the real core, under a private Xvfb and
// session bus.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/app_commands.hpp"
#include "app/app_core.hpp"
#include "app/page_answer.hpp"
#include "app/real_program.hpp"
#include "app/startup.hpp"
#include "app/web_asset_table.hpp"
#include "app/worker_pool.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "support/child_process.hpp"
#include "support/desktop_session.hpp"
#include "support/run_program.hpp"
#include "support/time_limits.hpp"
#include "support/wait_until.hpp"
#include "support/xdotool.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;

using testing_page::wait_in_page;

TEST(DesktopProgram, ShowsWelcomeAnswersCommandsDeliversEventsAndQuits) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    RealProgram program(session.home(), embedded_web_assets());
    const auto& probe = program.probe;
    const auto& pool = program.pool;
    AppRunParts& parts = program.parts;

    std::string heading;
    std::string answered;
    std::string received;
    std::optional<int> colours;
    bool pill_listens = false;
    std::jthread driver([&] {
        const platform::ShellHandle shell = probe->wait(testing::scaled(30s));
        if (!shell) {
            return;
        }
        heading = wait_in_page(*shell, "welcome", "return document.getElementById('step-title')?.textContent",
                               "listens");
        // The page paints a moment after its text is in place.
        const auto png = session.home() / "welcome.png";
        const auto paint_deadline = std::chrono::steady_clock::now() + testing::scaled(5s);
        while (colours.value_or(0) <= 20 && std::chrono::steady_clock::now() < paint_deadline) {
            if (session.screenshot(png)) {
                break;
            }
            colours = testing::distinct_colours(png, 0, 0, 1600, 1000);
            std::this_thread::sleep_for(100ms);
        }
        // The access step shows the microphone's row once the core has answered its permission status.
        answered = wait_in_page(*shell, "welcome", R"(
            if (document.getElementById('step-title')?.textContent !== 'One last thing.') {
                document.getElementById('welcome-next')?.click();
            }
            const status = document.querySelector('[data-kind=microphone] .status');
            return status ? 'answered ' + status.dataset.state : 'waiting';)",
                                "answered");
        // A status from the core's own event sink reaches the pill's page, which shows its time. The page
        // asks for the current status once its subscriptions are answered: an event sent before then would
        // reach no listener.
        pill_listens = program.commands_seen.wait_for("pill", "recording_status", testing::scaled(30s));
        auto core = shell->states().get<AppCore>();
        records::RecordingStatus status = core->recording_status();
        status.recording = true;
        status.dir = "2026-01-01 10-00-00";
        status.elapsedMs = 61'000;
        status.capture = records::Capture::mic_only;
        core->events->recording_status(status, core->settings());
        received = wait_in_page(*shell, "pill", R"(
            const badge = document.querySelector('.pill-capture');
            return document.querySelector('.pill-timer')?.textContent + (badge && !badge.hidden ? ' mic only' : '');)",
                                "mic only");
        pool->spawn([shell] { quit_app(*shell); });
    });
    EXPECT_EQ(app_run(std::move(parts)), 0);
    driver.join();

    EXPECT_EQ(heading, "\"Finally, someone who listens.\"");
    EXPECT_TRUE(pill_listens) << "the pill's page never asked for the recording status";
    EXPECT_NE(answered.find("granted"), std::string::npos) << answered;
    EXPECT_NE(received.find("01:0"), std::string::npos) << received;
    EXPECT_NE(received.find("mic only"), std::string::npos) << received;
    // The page's text and fonts on the dark window: far more than the two colours of a blank screen.
    ASSERT_TRUE(colours.has_value());
    EXPECT_GT(*colours, 20);
}

TEST(DesktopProgram, TheProgramStartsOnTheDesktopWithItsWelcomeWindow) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    if (!testing::program_available("xwininfo")) {
        GTEST_SKIP() << "xwininfo is not installed";
    }
    // The package test runs an installed copy in place of the build's.
    const char* installed = std::getenv("QUORVALE_TEST_PROGRAM");
    auto program = testing::ChildProcess::start({installed ? installed : QUORVALE_PROGRAM},
                                                session.home() / "program.log");
    ASSERT_TRUE(program.has_value()) << program.error();
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(30s);
    while (!shown && std::chrono::steady_clock::now() < deadline && program->running()) {
        const auto tree = testing::run_program({"xwininfo", "-display", session.display(), "-root", "-tree"});
        shown = tree.out.find("\"Welcome to Quorvale\"") != std::string::npos;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(shown) << testing::read_file(session.home() / "program.log");
    // The page paints a moment after the window maps.
    std::optional<int> colours;
    const auto paint_deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
    while (colours.value_or(0) <= 20 && std::chrono::steady_clock::now() < paint_deadline) {
        std::this_thread::sleep_for(200ms);
        const auto png = session.home() / "program.png";
        if (auto problem = session.screenshot(png)) {
            GTEST_SKIP() << *problem;
        }
        colours = testing::distinct_colours(png, 0, 0, 1600, 1000);
    }
    EXPECT_GT(colours.value_or(0), 20);
    program->stop();
}

// The X id of the window with this exact title as xdotool writes it, once the window exists.
std::string window_titled(const testing::DesktopSession& session, const std::string& title) {
    const auto found = testing::xdotool(session.display(), {"search", "--name", "^" + title + "$"});
    return found.out.substr(0, found.out.find('\n'));
}

bool window_mapped(const testing::DesktopSession& session, const std::string& window) {
    const auto info = testing::run_program({"xwininfo", "-display", session.display(), "-id", window});
    return info.out.find("IsViewable") != std::string::npos;
}

// Open means mapped and holding the keyboard focus, as a press of the shortcut leaves it.
bool popup_open(const testing::DesktopSession& session, const std::string& popup) {
    if (!window_mapped(session, popup)) {
        return false;
    }
    const auto focus = testing::xdotool(session.display(), {"getwindowfocus"});
    return focus.out.substr(0, focus.out.find('\n')) == popup;
}

TEST(DesktopProgram, TheQuickStartShortcutOpensAndClosesThePopupAtEveryPress) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    for (const char* tool : {"xwininfo", "xdotool"}) {
        if (!testing::program_available(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    auto program = testing::ChildProcess::start({QUORVALE_PROGRAM}, session.home() / "program.log");
    ASSERT_TRUE(program.has_value()) << program.error();
    const auto log = [&] { return testing::read_file(session.home() / "program.log"); };
    const auto press = [&] { testing::xdotool(session.display(), {"key", "ctrl+shift+space"}); };
    // The program takes the shortcut before it shows its welcome window; a press before then goes nowhere,
    // and a second press after a slow first one would close what the first opened.
    std::string welcome;
    ASSERT_TRUE(testing::wait_until(
        [&] {
            welcome = window_titled(session, "Welcome to Quorvale");
            return !welcome.empty() && window_mapped(session, welcome);
        },
        30s))
        << log();
    // The popup is made when first shown.
    press();
    std::string popup;
    ASSERT_TRUE(testing::wait_until(
        [&] {
            popup = window_titled(session, "Quorvale quick start");
            return !popup.empty() && popup_open(session, popup);
        },
        30s))
        << log();
    press();
    ASSERT_TRUE(testing::wait_until([&] { return !window_mapped(session, popup); }, 5s)) << log();

    // Away from the popup, and where it appears (the pointer's window then takes the focus first). Each
    // press waits for the one before it to be seen.
    for (const auto& [x, y] : {std::pair{10, 990}, std::pair{800, 400}}) {
        testing::xdotool(session.display(), {"mousemove", std::to_string(x), std::to_string(y)});
        int toggled = 0;
        for (int pressed = 0; pressed < 10; ++pressed) {
            const bool was_open = window_mapped(session, popup);
            press();
            toggled += testing::wait_until(
                           [&] { return was_open ? !window_mapped(session, popup) : popup_open(session, popup); },
                           2s)
                           ? 1
                           : 0;
        }
        EXPECT_EQ(toggled, 10) << "with the pointer at " << x << "," << y;
    }

    // The popup closes when another window takes the focus, however often it was shown before.
    for (int opened = 0; opened < 2; ++opened) {
        if (!window_mapped(session, popup)) {
            press();
        }
        ASSERT_TRUE(testing::wait_until([&] { return popup_open(session, popup); }, 2s));
        testing::xdotool(session.display(), {"windowfocus", "--sync", welcome});
        EXPECT_TRUE(testing::wait_until([&] { return !window_mapped(session, popup); }, 2s))
            << "the popup stayed open after the focus went to the welcome window";
    }
    program->stop();
}

}  // namespace
}  // namespace quorvale::app
