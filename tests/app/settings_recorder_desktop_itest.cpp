// The settings window's shortcut recorder in the real shell on a private Xvfb, used with a real pointer and
// keyboard (xdotool) while another X client holds a combination: the listening recorder gets that
// combination all the same, and the core's refusal of it shows under the recorder.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "app/main_window_desktop.hpp"
#include "app/quick_start_steps.hpp"
#include "app/real_program.hpp"
#include "app/startup.hpp"
#include "app/web_asset_table.hpp"
#include "platform/accelerator.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_key_grabs.hpp"
#include "support/gtk_page_probe.hpp"
#include "support/desktop_session.hpp"
#include "support/run_program.hpp"
#include "support/wait_until.hpp"
#include "support/xdotool.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;

// Whether some client holds the keyboard. The grab is asked for on a window never mapped: the server answers
// "already grabbed" while another client holds it, else "not viewable", and never takes it, so asking cannot
// stand in the way of the grab it looks for.
bool keyboard_held_elsewhere(const platform::X11Connection& x, xcb_window_t unmapped) {
    xcb_connection_t* c = x.get();
    platform::XcbReply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, unmapped, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    return grab && grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

xcb_window_t unmapped_window(const platform::X11Connection& x) {
    xcb_connection_t* c = x.get();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c);
    return window;
}

std::string text_of(const std::string& answer) {
    const auto text = nlohmann::json::parse(answer, nullptr, false);
    return text.is_string() ? text.get<std::string>() : answer;
}

TEST(SettingsRecorderDesktop, ACombinationAnotherClientHoldsReachesTheListeningRecorderAndIsRefusedUnderIt) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    if (!testing::program_available("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    testing_page::write_work_and_clients(session.home());
    const std::string& display = session.display();
    auto other = platform::X11KeyGrabs::open(display);
    ASSERT_TRUE(other.has_value());
    const platform::Hotkey held = *platform::parse_accelerator("Control+Alt+K");
    ASSERT_TRUE(other->grab(platform::ShortcutKey{held.modifiers.bits(), held.key.keysym}));
    auto x = platform::X11Connection::open(display);
    ASSERT_TRUE(x.has_value());
    const xcb_window_t probe = unmapped_window(*x);
    ASSERT_FALSE(keyboard_held_elsewhere(*x, probe));

    std::string reached;  // how far the driver came, for a failure's message
    bool listening = false;
    bool holding = false;
    std::string note;
    int other_presses = 0;
    RealProgram program(session.home(), embedded_web_assets());
    // The shortcuts are the program's own: the quick-start one registered at start, its recorder's changes
    // registered through the same manager.
    program.parts.steps.quick_start = std::make_shared<QuickStartSetup>();
    program.parts.steps.shortcuts = std::make_shared<ShortcutsSetup>(
        program.pool, [](const platform::ShellHandle&) { return base::Status(); });
    std::jthread driver([&] {
        platform::ShellHandle shell;
        while (!(shell = program.probe->get())) {
            std::this_thread::sleep_for(20ms);
        }
        const auto in_settings = [&](const std::string& script, std::string_view wanted) {
            return text_of(testing_page::wait_in_page(*shell, "settings", script, wanted));
        };
        (void)shell->show_window("settings");
        (void)shell->focus_window("settings");
        reached = in_settings(
            "const tab = document.querySelector('#tab-shortcuts'); tab?.focus(); tab?.click(); "
            "return tab?.getAttribute('data-state') === 'active' ? 'on the shortcuts' : ''",
            "on the shortcuts");
        // The recorder is enabled once the core has told the page the shortcut; then a real click on it.
        const std::string centre = text_of(in_settings(R"(
            const r = document.querySelector('#shortcut:enabled')?.getBoundingClientRect();
            return r ? 'at ' + Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2) : '';)",
                                                       "at "));
        reached += ", recorder: " + centre;
        std::istringstream at(centre);
        std::string word;
        int left = 0;
        int top = 0;
        const auto window = testing::shown_window_id(display, "Settings");
        reached += window ? ", window " + *window : ", no window";
        if (at >> word >> left >> top && window) {
            testing::xdotool(display,
                             {"mousemove", "--window", *window, std::to_string(left), std::to_string(top)});
            testing::xdotool(display, {"click", "1"});
            listening = in_settings("return document.querySelector('#shortcut.listening') ? 'listening' : ''",
                                    "listening") == "listening";
            // The page asks the shell to hold the keyboard once it listens; a press before that would go
            // to the other client.
            holding = testing::wait_until([&] { return keyboard_held_elsewhere(*x, probe); }, 10s, 50ms);
            if (listening && holding) {
                testing::xdotool(display, {"key", "ctrl+alt+k"});
                note = in_settings(
                    "return document.querySelector('#pane-shortcuts .row:has(#shortcut) .note [role=alert]')"
                    "?.textContent ?? ''",
                    "another app may be using it");
            }
        }
        program.pool->spawn([shell] { quit_app(*shell); });
    });
    EXPECT_EQ(app_run(std::move(program.parts)), 0);
    driver.join();
    for (const auto& [key, state] : other->take_events()) {
        other_presses += state == platform::ShortcutState::pressed ? 1 : 0;
    }
    EXPECT_TRUE(listening) << "the click did not set the recorder listening; " << reached;
    EXPECT_TRUE(holding) << "the listening recorder's window does not hold the keyboard";
    EXPECT_NE(note.find("Ctrl+Alt+K"), std::string::npos) << "under the recorder: " << note;
    EXPECT_NE(note.find("another app may be using it"), std::string::npos) << "under the recorder: " << note;
    EXPECT_EQ(other_presses, 0) << "the other client got the combination the recorder listened for";
}

}  // namespace
}  // namespace quorvale::app
