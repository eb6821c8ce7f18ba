// Global shortcuts as key grabs on a private Xvfb, pressed with xdotool as a user's keyboard would.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/accelerator.hpp"
#include "platform/linux/x11_key_grabs.hpp"
#include "support/time_limits.hpp"
#include "support/xdotool.hpp"
#include "support/xvfb_suite.hpp"

namespace quorvale::platform {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::pair<ShortcutKey, ShortcutState>>;

ShortcutKey key_of(std::string_view accelerator) {
    const Hotkey hotkey = *parse_accelerator(accelerator);
    return ShortcutKey{hotkey.modifiers.bits(), hotkey.key.keysym};
}

class X11KeyGrabsTest : public testing::XvfbSuite {
protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        if (!IsSkipped() && !testing::program_available("xdotool")) {
            GTEST_SKIP() << "xdotool is not installed";
        }
    }

    void xdotool(const std::vector<std::string>& arguments) {
        const testing::ProgramOutput output = testing::xdotool(display(), arguments);
        ASSERT_EQ(output.exit_code, 0) << output.err;
    }

    // What the grabs receive until `count` events have come or a generous while has passed.
    static Events events_of(X11KeyGrabs& grabs, std::size_t count,
                            std::chrono::milliseconds patience = testing::scaled(5000ms)) {
        Events received;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            for (auto& event : grabs.take_events()) {
                received.push_back(event);
            }
            std::this_thread::sleep_for(5ms);
        }
        return received;
    }
};

TEST_F(X11KeyGrabsTest, AGrabbedKeyReportsItsPressAndReleaseWhateverTheLockKeys) {
    auto grabs = X11KeyGrabs::open(display());
    ASSERT_TRUE(grabs);
    const ShortcutKey shot = key_of("Control+Shift+S");
    ASSERT_TRUE(grabs->grab(shot));
    ASSERT_TRUE(grabs->grab(shot));  // held already: no error

    xdotool({"key", "ctrl+shift+s"});
    const Events plain = events_of(*grabs, 2);
    EXPECT_EQ(plain, (Events{{shot, ShortcutState::pressed}, {shot, ShortcutState::released}}));

    // With Caps Lock and Num Lock lit, the same shortcut still arrives.
    xdotool({"key", "Caps_Lock", "Num_Lock"});
    xdotool({"key", "ctrl+shift+s"});
    const Events locked = events_of(*grabs, 2);
    xdotool({"key", "Caps_Lock", "Num_Lock"});
    EXPECT_EQ(locked, (Events{{shot, ShortcutState::pressed}, {shot, ShortcutState::released}}));

    // Other combinations of the key are not ours.
    xdotool({"key", "ctrl+s", "alt+shift+s"});
    EXPECT_TRUE(events_of(*grabs, 1, 300ms).empty());

    ASSERT_TRUE(grabs->ungrab(shot));
    ASSERT_TRUE(grabs->ungrab(shot));
    xdotool({"key", "ctrl+shift+s"});
    EXPECT_TRUE(events_of(*grabs, 1, 300ms).empty());
}

TEST_F(X11KeyGrabsTest, AKeyAnotherClientHoldsIsRefusedUntilItLetsGo) {
    auto owner = X11KeyGrabs::open(display());
    auto other = X11KeyGrabs::open(display());
    ASSERT_TRUE(owner && other);
    const ShortcutKey quick = key_of("CommandOrControl+Shift+Space");
    ASSERT_TRUE(owner->grab(quick));

    auto refused = other->grab(quick);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::AppError::Kind::Io);
    EXPECT_EQ(refused.error().message(), "the key combination is already in use");
    // The refused client holds no part of the key: the owner still gets every press.
    xdotool({"key", "ctrl+shift+space"});
    EXPECT_EQ(events_of(*owner, 2).size(), 2u);
    EXPECT_TRUE(events_of(*other, 1, 300ms).empty());

    ASSERT_TRUE(owner->ungrab(quick));
    ASSERT_TRUE(other->grab(quick));
    xdotool({"key", "ctrl+shift+space"});
    EXPECT_EQ(events_of(*other, 2).size(), 2u);
}

TEST_F(X11KeyGrabsTest, AKeyHeldPastTheAutoRepeatDelayIsOnePressAndOneRelease) {
    auto grabs = X11KeyGrabs::open(display());
    ASSERT_TRUE(grabs);
    const ShortcutKey quick = key_of("Control+Shift+Space");
    ASSERT_TRUE(grabs->grab(quick));

    xdotool({"keydown", "ctrl+shift+space"});
    // The server starts repeating a held key after 660 ms, then every 40 ms: held for well over that,
    // however slowly this machine runs, since the server's clock decides.
    Events held;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
        for (auto& event : grabs->take_events()) {
            held.push_back(event);
        }
        std::this_thread::sleep_for(5ms);
    }
    xdotool({"keyup", "space"});
    xdotool({"keyup", "ctrl+shift"});
    for (auto& event : events_of(*grabs, 1)) {
        held.push_back(event);
    }
    EXPECT_EQ(held, (Events{{quick, ShortcutState::pressed}, {quick, ShortcutState::released}}));

    // A fresh press after the release counts again.
    xdotool({"key", "ctrl+shift+space"});
    EXPECT_EQ(events_of(*grabs, 2),
              (Events{{quick, ShortcutState::pressed}, {quick, ShortcutState::released}}));
}

TEST_F(X11KeyGrabsTest, NoServerGivesNoGrabs) {
    EXPECT_FALSE(X11KeyGrabs::open(":9999"));
}

}  // namespace
}  // namespace quorvale::platform
