/*
 * Feeds single pointer samples to hot_corner_hit and checks both its answer and the armed flag it
 * leaves behind. The at() helper wraps a position, a list of monitors and the held keys into one
 * sample, and the tests run tables of such samples. The flag goes in by reference and carries the
 * state between samples: a firing clears it, and a sample outside the corner or without monitors
 * sets it again. For that reason the rows of the step table depend on their order, while the rows
 * of the corner table stand alone.
 */
#include "app/hot_corner_hit.hpp"

#include <gtest/gtest.h>

namespace quorvale::app {
namespace {

using records::Corner;
using records::Modifier;

// Positions in a sample's modifiers array. The default in at() sets only the first, so a sample
// built without keys has Alt held.
constexpr std::size_t alt = 0, ctrl = 1, cmd = 2, shift = 3;

platform::HotCornerSample at(double x, double y, std::vector<platform::MonitorRect> monitors,
                             std::array<bool, 4> modifiers = {true, false, false, false}) {
    return platform::HotCornerSample{std::move(monitors), x, y, modifiers};
}

const platform::MonitorRect full_hd{0, 0, 1920, 1080, 1.0};
// The same 1920 by 1080 area as full_hd, counted in pixels at scale 1.5: 2880 / 1.5 = 1920 and
// 1620 / 1.5 = 1080.
const platform::MonitorRect scaled{0, 0, 2880, 1620, 1.5};
// Begins where full_hd ends, so its columns run from 1920 to 3839.
const platform::MonitorRect right_hand{1920, 0, 1920, 1080, 1.0};

TEST(HotCornerHit, TheCornerSquareAtScaleOneAndOneAndAHalf) {
    // Distances count from the last pixel, not from the width: on full_hd 1919 - 1915 = 4 is
    // inside and 1919 - 1914 = 5 is outside. Both axes must be within reach: on the scaled monitor
    // y 1619 lies on the edge, but 2879 - 2872 = 7 exceeds 6.
    const struct {
        Corner corner;
        platform::MonitorRect monitor;
        double x, y;
        bool fires;
    } cases[] = {
        {Corner::top_left, full_hd, 0, 0, true},
        {Corner::top_left, full_hd, 4, 4, true},  // a distance equal to the reach is inside
        {Corner::top_left, full_hd, 5, 0, false},
        {Corner::top_left, full_hd, 0, 4.5, false},
        {Corner::top_right, full_hd, 1919, 0, true},
        {Corner::top_right, full_hd, 1915, 4, true},
        {Corner::top_right, full_hd, 1914, 0, false},
        {Corner::bottom_left, full_hd, 0, 1079, true},
        {Corner::bottom_left, full_hd, 4, 1075, true},
        {Corner::bottom_left, full_hd, 0, 1074, false},
        {Corner::bottom_right, full_hd, 1919, 1079, true},
        {Corner::bottom_right, full_hd, 1915, 1075, true},
        {Corner::bottom_right, full_hd, 1915, 1074.5, false},
        {Corner::bottom_right, full_hd, 1920, 1079, false},  // off the monitor
        {Corner::top_left, scaled, 6, 6, true},              // 4 × 1.5
        {Corner::top_left, scaled, 6.5, 0, false},
        {Corner::bottom_right, scaled, 2873, 1613, true},
        {Corner::bottom_right, scaled, 2872, 1619, false},
        {Corner::top_right, right_hand, 3839, 0, true},
    };
    for (const auto& each : cases) {
        // Armed anew for each row, so only the position decides.
        bool armed = true;
        const records::HotCornerConfig config{true, each.corner, Modifier::alt};
        EXPECT_EQ(hot_corner_hit(armed, config, at(each.x, each.y, {each.monitor})), each.fires)
            << static_cast<int>(each.corner) << " at " << each.x << "," << each.y << " scale "
            << each.monitor.scale;
        EXPECT_EQ(armed, !each.fires);
    }
}

TEST(HotCornerHit, FiresOncePerEntryAndAModifierPressedLaterFiresOnTheNextSample) {
    const records::HotCornerConfig config{true, Corner::top_right, Modifier::alt};
    const std::vector<platform::MonitorRect> two = {full_hd, right_hand};
    const std::array<bool, 4> none{}, alt_down{true, false, false, false};
    const struct {
        double x, y;
        std::array<bool, 4> keys;
        bool fires;
        bool armed_after;
    } steps[] = {
        {3839, 0, alt_down, true, false},    // enters the right-hand monitor's corner with Alt
        {3838, 1, alt_down, false, false},   // stays: no second firing
        {3000, 500, alt_down, false, true},  // leaves
        {3839, 2, none, false, true},        // re-enters without the key
        {3839, 2, none, false, true},
        {3839, 2, alt_down, true, false},  // the key goes down while in the corner
        {2500, 500, alt_down, false, true},
        {1919, 0, alt_down, true, false},  // the corner of the monitor under the pointer, not the desktop's
        {4000, 0, alt_down, false, true},  // off every monitor
        {3839, 0, alt_down, true, false},
    };
    // Kept outside the loop, so each step starts from the flag the step before it left. Waiting in
    // the corner without the key leaves it set, which is why the key alone can fire at step 5.
    bool armed = true;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        EXPECT_EQ(hot_corner_hit(armed, config, at(step.x, step.y, two, step.keys)), step.fires)
            << "step " << i;
        EXPECT_EQ(armed, step.armed_after) << "step " << i;
    }
}

TEST(HotCornerHit, TheConfiguredModifierAndEnabledFlagDecideAndNoMonitorsRearm) {
    const std::pair<Modifier, std::size_t> modifiers[] = {
        {Modifier::alt, alt}, {Modifier::ctrl, ctrl}, {Modifier::cmd, cmd}, {Modifier::shift, shift}};
    for (const auto& [modifier, index] : modifiers) {
        // One key at a time: a firing needs the configured key, and no other key stands in for it.
        for (std::size_t held = 0; held < 4; ++held) {
            std::array<bool, 4> keys{};
            keys[held] = true;
            bool armed = true;
            const records::HotCornerConfig config{true, Corner::top_left, modifier};
            EXPECT_EQ(hot_corner_hit(armed, config, at(0, 0, {full_hd}, keys)), held == index);
        }
    }

    // The position and the key would both fire here, so only the enabled flag holds it back.
    bool armed = true;
    EXPECT_FALSE(hot_corner_hit(armed, {false, Corner::top_left, Modifier::alt}, at(0, 0, {full_hd})));
    EXPECT_TRUE(armed);

    // Starts disarmed, to show that an empty monitor list sets the flag rather than merely leaving
    // it.
    armed = false;
    EXPECT_FALSE(hot_corner_hit(armed, {true, Corner::top_left, Modifier::alt}, at(0, 0, {})));
    EXPECT_TRUE(armed);
}

}  // namespace
}  // namespace quorvale::app
