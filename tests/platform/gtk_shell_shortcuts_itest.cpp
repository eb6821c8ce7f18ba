// The desktop shell's global shortcuts on a private Xvfb: registered from the main thread or another,
// pressed with xdotool, delivered to the program's listener on the main thread.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/security_policy.hpp"
#include "platform/accelerator.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/x11_key_grabs.hpp"
#include "support/desktop_suite.hpp"
#include "support/fixture_pages.hpp"
#include "support/gtk_page_probe.hpp"
#include "support/time_limits.hpp"
#include "support/xdotool.hpp"

namespace quorvale::platform {
namespace {

using namespace std::chrono_literals;
using testing::evaluate_in_page;

// Gives the form in which the shell and the grabs identify a shortcut. The accelerator must be
// valid: the result is dereferenced unchecked, so a typo here is undefined behaviour and not a
// test failure.
ShortcutKey key_of(std::string_view accelerator) {
    const Hotkey hotkey = *parse_accelerator(accelerator);
    return ShortcutKey{hotkey.modifiers.bits(), hotkey.key.keysym};
}

// Builds shells on the suite's private display and collects the shortcut events they deliver.
// Tests press keys with xdotool and then have to run the main loop themselves, since nothing else
// drives it.
class GtkShellShortcutsTest : public testing::DesktopSuite {
protected:
    void SetUp() override {
        DesktopSuite::SetUp();
        // A skip in the base class only returns from its own SetUp, so it has to be looked for
        // before going on.
        if (IsSkipped()) {
            return;
        }
        if (!testing::program_available("xdotool")) {
            GTEST_SKIP() << "xdotool is not installed";
        }
    }

    ShellHandle build() {
        ShellConfig config;
        config.shortcut_event = [this](const ShellHandle&, ShortcutKey key, ShortcutState state) {
            // Holds only while this thread is running the default main context, so an event
            // delivered from another thread fails here. It is also why the list needs no lock.
            EXPECT_TRUE(g_main_context_is_owner(g_main_context_default()));
            received.emplace_back(key, state);
        };
        auto built = builder.build(std::move(config));
        EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().text_form());
        // A failed build gives null, so callers must assert the handle before using it.
        return built ? *built : nullptr;
    }

    // The shell with one shown probe page, "settings", whose keydown events the page keeps.
    ShellHandle build_with_page() {
        ShellConfig config;
        config.context.assets = testing::fixture_pages();
        // Policy and grants are the application's own, so the probe page runs under the same
        // limits as the real pages.
        config.context.content_security_policy = std::string(app::content_security_policy);
        config.context.capability = WindowCapability(app::window_capability_grants());
        config.shortcut_event = [this](const ShellHandle&, ShortcutKey key, ShortcutState state) {
            received.emplace_back(key, state);
        };
        config.setup = [](const ShellHandle& app) -> base::Status {
            WindowEntry entry{.label = "settings", .url = "index.html", .title = "Probe", .size = {400, 300}};
            // The window has to be shown, because a hidden one is refused the keyboard.
            entry.visible = true;
            return app->create_window(entry);
        };
        auto built = builder.build(std::move(config));
        EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().text_form());
        return built ? *built : nullptr;
    }

    // Runs the script in the page until it answers `expected`, or gives up after a generous while.
    static std::string await_in_page(Shell& shell, const std::string& script, const std::string& expected,
                                     std::chrono::milliseconds patience = testing::scaled(20000ms)) {
        // Holds the latest answer or error text and is returned on a timeout too, so the caller's
        // comparison shows what the page said last.
        std::string last;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            auto answer = evaluate_in_page(shell, "settings", script);
            // An error counts as one more wrong answer and is tried again, as the page may still
            // be loading.
            last = answer ? *answer : answer.error().text_form();
            if (last == expected) {
                break;
            }
            g_usleep(20000);
        }
        return last;
    }

    // Takes xdotool's spelling of the keys, not an accelerator, and sends a press and a release.
    // The ASSERT leaves only this helper, so the test itself goes on after a failure.
    void press(const std::string& keys) {
        const auto output = testing::xdotool(session().display(), {"key", keys});
        ASSERT_EQ(output.exit_code, 0) << output.err;
    }

    // Runs the main loop until `count` events have arrived or a generous while has passed.
    void run_until(std::size_t count, std::chrono::milliseconds patience = testing::scaled(5000ms)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // The count is the total since the test began, not the number of new events. Running out
        // of time is not reported here, so callers check the size afterwards.
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            // FALSE keeps the call from blocking when nothing is pending; otherwise the deadline
            // might never be looked at.
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(2ms);
        }
    }

    GtkShellBuilder builder;
    std::vector<std::pair<ShortcutKey, ShortcutState>> received;
};

TEST_F(GtkShellShortcutsTest, PressesOfARegisteredShortcutReachTheListenerOnTheMainThread) {
    auto shell = build();
    ASSERT_TRUE(shell);
    const ShortcutKey quick = key_of("Control+Shift+Space");
    // On the main thread the call runs at once.
    ASSERT_TRUE(shell->register_shortcut(quick));
    press("ctrl+shift+space");
    // One key stroke makes two events, pressed and released.
    run_until(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::make_pair(quick, ShortcutState::pressed));
    EXPECT_EQ(received[1], std::make_pair(quick, ShortcutState::released));

    // From another thread the call waits for the main loop.
    const ShortcutKey shot = key_of("Control+Shift+S");
    auto registered = std::async(std::launch::async, [&] { return shell->register_shortcut(shot); });
    // Calling get() at once would deadlock: the other thread waits for the main loop, and this
    // thread is the one that runs it.
    while (registered.wait_for(0s) != std::future_status::ready) {
        g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_TRUE(registered.get());
    press("ctrl+shift+s");
    run_until(4);
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[2], std::make_pair(shot, ShortcutState::pressed));

    ASSERT_TRUE(shell->unregister_shortcut(shot));
    ASSERT_TRUE(shell->unregister_shortcut(quick));
    press("ctrl+shift+s");
    // No fifth event is expected, so this waits out the whole 300 ms; the short limit keeps the
    // test quick.
    run_until(5, 300ms);
    EXPECT_EQ(received.size(), 4u);
}

TEST_F(GtkShellShortcutsTest, AShortcutAnotherProgramHoldsIsRefused) {
    // A second X client stands in for another program. It must grab first, as X refuses a
    // combination to a client when another one already holds it.
    auto other = X11KeyGrabs::open(session().display());
    ASSERT_TRUE(other);
    const ShortcutKey taken = key_of("Alt+Shift+K");
    ASSERT_TRUE(other->grab(taken));
    auto shell = build();
    ASSERT_TRUE(shell);
    auto refused = shell->register_shortcut(taken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the key combination is already in use");
}

TEST_F(GtkShellShortcutsTest, AWindowHoldingTheKeyboardGetsCombinationsThatGrabsWouldTake) {
    auto other = X11KeyGrabs::open(session().display());
    ASSERT_TRUE(other);
    const ShortcutKey taken = key_of("Alt+Shift+K");
    ASSERT_TRUE(other->grab(taken));
    auto shell = build_with_page();
    ASSERT_TRUE(shell);
    const ShortcutKey quick = key_of("Control+Shift+Space");
    ASSERT_TRUE(shell->register_shortcut(quick));
    // Waits for the page's own module to have run, so that the listener below is added to a loaded
    // document.
    ASSERT_EQ(await_in_page(*shell, "return window.moduleRan === true", "true"), "true");
    ASSERT_EQ(evaluate_in_page(*shell, "settings",
                               "window.keys = []; document.addEventListener('keydown', (e) => "
                               "window.keys.push((e.ctrlKey ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '') + "
                               "(e.shiftKey ? 'Shift+' : '') + e.code)); return 'listening'")
                  .value(),
              "\"listening\"");
    // Counts presses that reached the other client and returns at the first batch that has one. It
    // keeps the main loop turning meanwhile, so the shell and its page can react.
    const auto other_presses = [&](std::chrono::milliseconds patience) {
        std::size_t count = 0;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (count == 0 && std::chrono::steady_clock::now() < deadline) {
            for (const auto& [key, state] : other->take_events()) {
                // Releases are skipped, so a late one from an earlier key stroke cannot be taken
                // for a new press.
                count += state == ShortcutState::pressed ? 1 : 0;
            }
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(2ms);
        }
        return count;
    };

    // Without the hold, the other client's grab takes its combination, and ours the quick-start one.
    press("alt+shift+k");
    EXPECT_EQ(other_presses(testing::scaled(5000ms)), 1u);
    press("ctrl+shift+space");
    run_until(2);
    EXPECT_EQ(received.size(), 2u);

    ASSERT_TRUE(shell->hold_keyboard("settings", true));
    ASSERT_TRUE(shell->hold_keyboard("settings", true));  // held already: no error
    press("alt+shift+k");
    press("ctrl+shift+space");
    // The page's answers are JSON: the keys pressed, modifiers pressed alone left out.
    const std::string both = "\"Alt+Shift+KeyK Ctrl+Shift+Space\"";
    // The filter looks at the part after the last plus sign: "ControlLeft" is dropped, while
    // "Space" from "Ctrl+Shift+Space" is kept. The order of the two entries proves that both
    // combinations reached the page as pressed.
    EXPECT_EQ(
        await_in_page(*shell,
                      "return window.keys.filter((k) => !/^(Alt|Shift|Control)/.test(k.split('+').pop()))"
                      ".join(' ')",
                      both),
        both);
    // Checked after the page has answered, so the presses are known to have been handled by then;
    // the count of 2 below is still that of the first press.
    EXPECT_EQ(other_presses(300ms), 0u);
    EXPECT_EQ(received.size(), 2u);

    // Let go, and hidden: the grabs take their combinations again.
    ASSERT_TRUE(shell->hold_keyboard("settings", false));
    press("alt+shift+k");
    EXPECT_EQ(other_presses(testing::scaled(5000ms)), 1u);
    ASSERT_TRUE(shell->hold_keyboard("settings", true));
    // Hiding the window ends the hold without a separate call, or the other client would miss the
    // next press.
    ASSERT_TRUE(shell->hide_window("settings"));
    press("alt+shift+k");
    EXPECT_EQ(other_presses(testing::scaled(5000ms)), 1u);
    EXPECT_FALSE(shell->hold_keyboard("settings", true));  // a hidden window cannot hold it
}

}  // namespace
}  // namespace quorvale::platform
