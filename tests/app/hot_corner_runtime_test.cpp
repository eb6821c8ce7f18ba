/*
 * Runs the hot corner watcher against a pointer the test controls, and checks when it starts,
 * fires, follows a new configuration and ends. The watcher samples a MovablePointer on a thread of
 * its own, while the test moves the pointer and waits for the sample count or the firing count to
 * advance. Counting samples, rather than sleeping, tells the test that a new position has been
 * seen. Further tests cover the choice of session kind, a failed save, and the settings command on
 * a system where the corner is unsupported.
 */
#include "app/hot_corner_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "app/core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;
using records::Corner;
using records::HotCornerConfig;
using records::Modifier;

// A pointer the test moves and keys it presses, sampled by the watcher.
class MovablePointer final : public platform::HotCornerProbe {
public:
    // Counts the call and notes the calling thread under the same lock that guards the position,
    // so a sample never mixes two placements. Until place() is first called it answers with no
    // sample, yet the call still counts.
    std::optional<platform::HotCornerSample> probe() override {
        std::lock_guard lock(mutex_);
        ++samples_;
        threads_.insert(std::this_thread::get_id());
        return sample_;
    }
    void place(double x, double y, bool alt) {
        std::lock_guard lock(mutex_);
        sample_ = platform::HotCornerSample{{{0, 0, 1920, 1080, 1.0}}, x, y, {alt, false, false, false}};
    }
    int samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::size_t threads() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    mutable std::mutex mutex_;
    std::optional<platform::HotCornerSample> sample_;
    int samples_ = 0;
    // The distinct threads that have sampled; one entry means that a repeated apply() started no
    // second watcher.
    std::set<std::thread::id> threads_;
};

// Waits for the condition, giving up after a generous while.
template <typename Condition>
bool eventually(Condition condition) {
    // The limit matters only when the condition never holds; otherwise the wait ends within about
    // one 5 ms pause of it coming true.
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(5s);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

const HotCornerConfig top_left_alt{true, Corner::top_left, Modifier::alt};
const HotCornerConfig disabled{false, Corner::top_left, Modifier::alt};

TEST(SessionKind, WaylandWhenEitherVariableSaysSo) {
    using K = SessionKind;
    // A display that is set and not empty wins over the type, so "x11" with "wayland-0" is
    // Wayland. An empty display counts as unset, and the type is compared with its case, so
    // "Wayland" is not recognised.
    const struct {
        std::optional<std::string_view> type, display;
        K kind;
    } cases[] = {
        {std::nullopt, std::nullopt, K::other},
        {"x11", std::nullopt, K::x11},
        {"wayland", std::nullopt, K::wayland},
        {"Wayland", std::nullopt, K::other},
        {std::nullopt, "wayland-0", K::wayland},
        {"x11", "wayland-0", K::wayland},
        {"x11", "", K::x11},
        {"", "", K::other},
        {"tty", std::nullopt, K::other},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(session_kind_of(each.type, each.display), each.kind)
            << each.type.value_or("(unset)") << " / " << each.display.value_or("(unset)");
    }
}

TEST(HotCornerRuntime, TheWatcherFiresOncePerEntryAndFollowsTheLiveConfiguration) {
    auto pointer = std::make_shared<MovablePointer>();
    // Atomic because the callback raises it while the test's own thread is polling it.
    std::atomic<int> fired{0};
    HotCornerRuntime runtime(pointer, true, std::nullopt, [&] { ++fired; });
    pointer->place(1, 1, true);
    ASSERT_TRUE(runtime.apply(top_left_alt));
    ASSERT_TRUE(runtime.apply(top_left_alt));  // still one watcher
    ASSERT_TRUE(eventually([&] { return fired == 1; }));
    // Three more samples with the pointer still in the corner give a second firing the chance to
    // show itself before the count is checked.
    const int seen = pointer->samples();
    ASSERT_TRUE(eventually([&] { return pointer->samples() >= seen + 3; }));
    EXPECT_EQ(fired, 1);

    // The pointer has to be sampled outside the corner before it comes back, since only that arms
    // the corner again. Without the wait, a quick move out and in could go unseen and the second
    // firing would never come.
    pointer->place(500, 500, true);
    ASSERT_TRUE(eventually([&] { return pointer->samples() >= seen + 6; }));
    pointer->place(0, 0, true);
    ASSERT_TRUE(eventually([&] { return fired == 2; }));

    // A new corner reaches the running watcher at its next tick.
    pointer->place(500, 500, true);
    // Read after the move, so the two samples awaited next both see the pointer outside. The
    // corner is then armed before the configuration changes.
    const int outside = pointer->samples();
    ASSERT_TRUE(eventually([&] { return pointer->samples() >= outside + 2; }));
    ASSERT_TRUE(runtime.apply(HotCornerConfig{true, Corner::bottom_right, Modifier::alt}));
    pointer->place(1919, 1079, true);
    ASSERT_TRUE(eventually([&] { return fired == 3; }));
    // Still one thread after three calls of apply(): the configuration changed under the running
    // watcher instead of replacing it.
    EXPECT_EQ(pointer->threads(), 1u);
}

TEST(HotCornerRuntime, DisablingReturnsOnlyOnceTheWatcherHasEnded) {
    auto pointer = std::make_shared<MovablePointer>();
    HotCornerRuntime runtime(pointer, true, std::nullopt, [] {});
    ASSERT_TRUE(runtime.apply(top_left_alt));
    ASSERT_TRUE(eventually([&] { return pointer->samples() > 0; }));
    EXPECT_TRUE(runtime.watching());
    ASSERT_TRUE(runtime.apply(disabled));
    EXPECT_FALSE(runtime.watching());
    // Read after apply() has returned. A watcher still finishing would raise the count during the
    // pause.
    const int after = pointer->samples();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(pointer->samples(), after);

    // Enabled again: a fresh watcher.
    ASSERT_TRUE(runtime.apply(top_left_alt));
    ASSERT_TRUE(eventually([&] { return pointer->samples() > after; }));
    EXPECT_TRUE(runtime.watching());
}

TEST(HotCornerRuntime, ItsEndStopsTheWatcher) {
    auto pointer = std::make_shared<MovablePointer>();
    {
        // The inner block ends the runtime while the test still holds the pointer, so its sample
        // count can be read afterwards.
        HotCornerRuntime runtime(pointer, true, std::nullopt, [] {});
        ASSERT_TRUE(runtime.apply(top_left_alt));
        ASSERT_TRUE(eventually([&] { return pointer->samples() > 0; }));
    }
    const int after = pointer->samples();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(pointer->samples(), after);
}

TEST(HotCornerRuntime, AFailedSavePutsTheOldConfigurationBack) {
    auto pointer = std::make_shared<MovablePointer>();
    HotCornerRuntime runtime(pointer, true, std::nullopt, [] {});
    // Besides the new configuration, set() takes a function that reads the old one and a function
    // that saves, which here fails. The old one is disabled, so putting it back must leave no
    // watcher running.
    auto refused = runtime.set(
        top_left_alt, [] { return disabled; },
        [](const HotCornerConfig&) -> base::Status {
            return base::fail(base::AppError::Kind::Settings, "disk full");
        });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::AppError::Kind::Settings);
    EXPECT_FALSE(runtime.watching());
}

// Puts WAYLAND_DISPLAY back as it was, set or unset, because the environment belongs to the whole
// process and would leak into later tests.
class HotCornerSettingsTest : public testing::CoreFixture {
protected:
    void TearDown() override {
        if (saved_display_) {
            setenv("WAYLAND_DISPLAY", saved_display_->c_str(), 1);
        } else {
            unsetenv("WAYLAND_DISPLAY");
        }
    }
    // Read while the fixture is being built, before the test body changes the variable. The text
    // is copied because setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> saved_display_ =
        std::getenv("WAYLAND_DISPLAY") ? std::optional<std::string>(std::getenv("WAYLAND_DISPLAY"))
                                       : std::nullopt;
};

TEST_F(HotCornerSettingsTest, UnderWaylandEnablingIsRefusedAndDisablingStillSaves) {
    auto core = make_core(std::make_shared<testing::HeldJobSpawner>());
    // The display variable alone is enough for Wayland, whatever session type the machine running
    // the test reports.
    setenv("WAYLAND_DISPLAY", "wayland-7", 1);
    const bool wayland = detect_session_kind() == SessionKind::wayland;
    ASSERT_TRUE(wayland);
    HotCornerRuntime runtime(std::make_shared<MovablePointer>(), !wayland,
                             records::UnsupportedReason::wayland, [] {});

    auto refused = hot_corner_set(runtime, *core, HotCornerConfig{true, Corner::top_right, Modifier::ctrl});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "hot_corner_unsupported");
    EXPECT_EQ(refused.error().message(), "Hot corner is not available on this system");
    // The refusal comes before anything is stored: neither the flag nor the requested top-right
    // corner reaches the settings.
    EXPECT_FALSE(core->settings().hotCorner.enabled);
    EXPECT_EQ(core->settings().hotCorner.corner, Corner::top_left);

    // Turning the corner off needs no watcher, so it passes on an unsupported system and its
    // corner and modifier are saved with it.
    ASSERT_TRUE(
        hot_corner_set(runtime, *core, HotCornerConfig{false, Corner::bottom_right, Modifier::shift}));
    const records::HotCornerStatus status = hot_corner_status(runtime, core->settings());
    EXPECT_FALSE(status.supported);
    EXPECT_EQ(status.reason, records::UnsupportedReason::wayland);
    EXPECT_EQ(status.config.corner, Corner::bottom_right);
    EXPECT_EQ(status.config.modifier, Modifier::shift);
    // Looks in the file itself, since the checks above read only the settings held in memory.
    EXPECT_NE(testing::read_file(*core->stored_settings().path()).find("bottom-right"), std::string::npos);
}

}  // namespace
}  // namespace quorvale::app
