// The hot corner's probe on a private Xvfb with two RandR monitors: the pointer where the test put it and
// the modifier keys that xdotool holds down.

#include <gtest/gtest.h>

#include "platform/linux/x11_hot_corner_probe.hpp"
#include "support/xdotool.hpp"
#include "support/xvfb_suite.hpp"

namespace quorvale::platform {
namespace {

// Lays out two 1920x1080 monitors side by side before each test, a desktop 3840 pixels wide whose
// right half starts at x 1920.
class X11HotCornerProbeTest : public testing::XvfbSuite {
protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        // A skip in the base set-up returns only from that function, so it has to be checked
        // before the display is used.
        if (IsSkipped()) {
            return;
        }
        if (!testing::program_available("xdotool")) {
            GTEST_SKIP() << "xdotool is not installed";
        }
        ASSERT_TRUE(client().set_monitors(
            {{ScreenMonitor{0, 0, 1920, 1080}, true}, {ScreenMonitor{1920, 0, 1920, 1080}, false}}));
    }

    void xdotool(const std::vector<std::string>& arguments) {
        const testing::ProgramOutput output = testing::xdotool(display(), arguments);
        // ASSERT leaves only this helper: the calling test goes on after a failed xdotool run.
        ASSERT_EQ(output.exit_code, 0) << output.err;
    }
};

TEST_F(X11HotCornerProbeTest, ReadsThePointerTheMonitorsAndTheHeldModifiers) {
    X11HotCornerProbe probe(display(), 1.5);
    // The last column of the second monitor: 1920 + 1920 - 1 = 3839.
    xdotool({"mousemove", "3839", "0"});
    auto sample = probe.probe();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->cursor_x, 3839.0);
    EXPECT_EQ(sample->cursor_y, 0.0);
    ASSERT_EQ(sample->monitors.size(), 2u);
    EXPECT_EQ(sample->monitors[1].x, 1920.0);
    EXPECT_EQ(sample->monitors[1].width, 1920.0);
    EXPECT_EQ(sample->monitors[1].height, 1080.0);
    // The scale is the one given to the constructor, and the sizes are not divided by it: the
    // width stays 1920 rather than 1280.
    EXPECT_EQ(sample->monitors[1].scale, 1.5);
    EXPECT_EQ(sample->modifiers, (std::array<bool, 4>{false, false, false, false}));

    // The flags stand in the order Alt, Control, Super, Shift.
    const struct {
        const char* key;
        std::array<bool, 4> flags;
    } keys[] = {
        {"Alt_L", {true, false, false, false}},
        {"Control_L", {false, true, false, false}},
        {"Super_L", {false, false, true, false}},
        {"Shift_L", {false, false, false, true}},
    };
    for (const auto& each : keys) {
        xdotool({"keydown", each.key});
        auto held = probe.probe();
        // Released before the assertion, which could otherwise end the test with the key still
        // down.
        xdotool({"keyup", each.key});
        ASSERT_TRUE(held);
        EXPECT_EQ(held->modifiers, each.flags) << each.key;
    }

    ASSERT_TRUE(client().move_pointer(100, 200));
    auto moved = probe.probe();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->cursor_x, 100.0);
    EXPECT_EQ(moved->cursor_y, 200.0);
}

TEST(X11HotCornerProbeWithoutServer, GivesNoSample) {
    X11HotCornerProbe probe(":9999", 1.0);
    EXPECT_FALSE(probe.probe());
    // Asked twice because a failed probe must leave the object usable and again give an empty
    // result.
    EXPECT_FALSE(probe.probe());
}

}  // namespace
}  // namespace quorvale::platform
