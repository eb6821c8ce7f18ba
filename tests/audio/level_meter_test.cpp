/*
 * Tests the path from samples to displayed levels: the peak of a buffer, the shared peak that only
 * rises until it is read, the decibel scale, and the thread that turns peaks into readings. A fake
 * clock lets most thread tests run the meter loop on the test's own thread with no real waiting.
 * It runs one scripted action per wait, moves its time to the deadline, and so makes the number
 * and spacing of ticks exact. The last test uses the steady clock and a real thread.
 */
#include "audio/level_meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvale::audio {
namespace {

using namespace std::chrono_literals;
using time_point = MeterClock::time_point;

TEST(PeakLevelTest, DecibelScale) {
    EXPECT_EQ(peak_level(1.0f), 1.0f);
    // The scale is linear in decibels over 60 dB: 0.1 is -20 dB, and 1 - 20 / 60 = 0.6667. So
    // 0.001, at -60 dB, is 0, and anything quieter or above full scale is clamped.
    EXPECT_NEAR(peak_level(0.1f), 0.6667f, 1e-4f);
    EXPECT_NEAR(peak_level(0.001f), 0.0f, 1e-6f);
    EXPECT_EQ(peak_level(1e-4f), 0.0f);
    EXPECT_EQ(peak_level(2.0f), 1.0f);
    for (float bad :
         {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(peak_level(bad), 0.0f) << bad;
    }
}

TEST(LevelPeaksTest, ThePeakOfALongBufferIsItsLargestFiniteMagnitudeWhereverItLies) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::size_t size;
        std::size_t at;  // where the loudest sample lies
        float loudest;
    };
    for (const Case& c : {Case{8, 0, -0.9f}, Case{17, 7, 0.8f}, Case{17, 16, -0.95f}, Case{1920, 1913, 0.5f},
                          Case{1921, 1920, 1.0f}, Case{3, 1, -0.25f}}) {
        // The filler of 0.125 is below the magnitude of each case's loudest sample, so the
        // expected peak is unique.
        std::vector<float> samples(c.size, 0.125f);
        for (std::size_t i = 0; i < c.size; i += 5) {
            samples[i] = i % 2 == 0 ? -0.0625f : 0.0625f;
        }
        // Non-finite samples in the whole groups and in the tail never count.
        samples[c.size / 2 == c.at ? 0 : c.size / 2] = nan;
        // Moves the bad sample aside if it would land on the loudest one: with 17 samples and the
        // loudest at 16, it goes to index 1. The loudest is written last and so is never
        // overwritten.
        samples[c.size - 1 == c.at ? 1 : c.size - 1] = -inf;
        samples[c.at] = c.loudest;
        // The negative cases show that magnitude counts, not the signed maximum.
        EXPECT_EQ(buffer_peak(samples), std::fabs(c.loudest)) << c.size << " samples, loudest at " << c.at;
    }
}

TEST(LevelPeaksTest, PeakOfFiniteSamplesOnlyAndNeverLowered) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(buffer_peak(std::vector<float>{0.2f, -0.7f, 0.5f}), 0.7f);
    EXPECT_EQ(buffer_peak(std::vector<float>{nan, inf, -inf}), 0.0f);
    EXPECT_EQ(buffer_peak(std::vector<float>{}), 0.0f);

    std::atomic<float> stored{0.0f};
    raise_peak(stored, 0.5f);
    // A lower value leaves the stored peak alone, so a quiet buffer can't hide a loud one from the
    // same tick.
    raise_peak(stored, 0.25f);
    EXPECT_EQ(stored.load(), 0.5f);
    raise_peak(stored, 0.75f);
    EXPECT_EQ(stored.load(), 0.75f);
}

// Each wait ends with the deadline reached, after the test's own action for that tick; the test stops the
// meter by sending on, or dropping, the stop sender in such an action.
class FakeMeterClock : public MeterClock {
public:
    explicit FakeMeterClock(time_point start) : now_(start) {}

    // Action n runs during wait n. Waits beyond the last action simply time out.
    std::vector<std::function<void()>> before_tick;
    // Each wait's length measured from the clock's time at the call, or nothing if it had no
    // deadline.
    std::vector<std::optional<std::chrono::nanoseconds>> waits;

    time_point now() const override { return now_; }

    std::expected<StopSignal, RecvError> wait(StopReceiver& stop,
                                              std::optional<time_point> deadline) override {
        waits.push_back(deadline ? std::optional(*deadline - now_) : std::nullopt);
        if (waits.size() <= before_tick.size()) {
            // The wait has already been recorded, so the first one finds action 0.
            before_tick[waits.size() - 1]();
        }
        // Looked at after the action, so a stop sent or dropped in it ends this very wait, before
        // the deadline counts as reached.
        auto received = stop.try_recv();
        // A wait without a deadline would block forever if nothing was sent; here it reports a
        // lost sender, so the test ends.
        if (received || received.error() == RecvError::disconnected || !deadline) {
            return received ? received : std::unexpected(RecvError::disconnected);
        }
        // This extra millisecond shows where the next deadline is counted from: counted from the
        // previous deadline, the next wait would be 82 ms and not 83.
        now_ = *deadline + 1ms;  // the reading itself takes a moment
        return std::unexpected(RecvError::timeout);
    }

private:
    time_point now_;
};

class LevelMeterTest : public ::testing::Test {
protected:
    // Returns once the meter loop has ended, so the script must stop it. The receiver is moved
    // away, so this can be called once per test.
    void run(FakeMeterClock& clock) {
        level_meter_thread(
            std::move(stop_rx), peaks, [this](const LevelReading& r) { readings.push_back(r); },
            system_captured, clock);
    }

    // Declared before the two references below, which are bound to its halves.
    std::pair<StopSender, StopReceiver> channel = make_stop_channel();
    StopSender& stop_tx = channel.first;
    StopReceiver& stop_rx = channel.second;
    std::shared_ptr<LevelPeaks> peaks = std::make_shared<LevelPeaks>();
    SharedFlag system_captured = std::make_shared<std::atomic<bool>>(true);
    std::vector<LevelReading> readings;
};

TEST_F(LevelMeterTest, TicksEvery83MsFromTheEndOfATickAndResetsThePeaks) {
    FakeMeterClock clock(time_point{} + 10s);
    clock.before_tick = {
        [&] {
            raise_peak(peaks->mic, 1.0f);
            raise_peak(peaks->system, 0.1f);
        },
        [] {},
        [&] {
            raise_peak(peaks->mic, 0.1f);
            system_captured->store(false);
            raise_peak(peaks->system, 1.0f);
        },
        [&] { stop_tx.send(StopSignal{}); },
    };
    run(clock);

    ASSERT_EQ(clock.waits.size(), 4u);
    for (const auto& wait : clock.waits) {
        // The stop arrives during the fourth wait, which gives four waits but only three readings.
        EXPECT_EQ(wait, std::optional<std::chrono::nanoseconds>(83ms));
    }
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0].mic, 1.0f);
    EXPECT_NEAR(readings[0].system.value(), 0.6667f, 1e-4f);
    EXPECT_EQ(readings[1], (LevelReading{0.0f, 0.0f}))
        << "no samples since the last tick reads 0, not the old value";
    EXPECT_NEAR(readings[2].mic, 0.6667f, 1e-4f);
    // While system audio isn't captured the reading has no value at all, which is different from a
    // silent 0, although a peak of 1.0 was stored.
    EXPECT_FALSE(readings[2].system.has_value());
    EXPECT_EQ(peaks->system.load(), 0.0f) << "the system peak is reset also while not captured";
}

TEST_F(LevelMeterTest, EndsWithoutAReadingOnceThePeaksAreStopped) {
    FakeMeterClock clock(time_point{} + 10s);
    // The flag is set during the second wait, which still times out normally. The meter must look
    // at it before reading, hence one reading from two waits; the third action never runs.
    clock.before_tick = {[] {}, [&] { peaks->stopped.store(true); }, [] {}};
    run(clock);
    EXPECT_EQ(readings.size(), 1u);
    EXPECT_EQ(clock.waits.size(), 2u);
}

TEST_F(LevelMeterTest, EndsWhenTheStopSenderIsDropped) {
    FakeMeterClock clock(time_point{} + 10s);
    // Dropping the sender must count as a stop, or the meter would outlive its owner.
    clock.before_tick = {[] {}, [&] { stop_tx.reset(); }};
    run(clock);
    EXPECT_EQ(readings.size(), 1u);
}

TEST_F(LevelMeterTest, UnrepresentableDeadlineWaitsWithoutLimitThenEnds) {
    // One millisecond before the largest time point, adding 83 ms would overflow, so the meter
    // must wait with no deadline.
    FakeMeterClock clock(time_point::max() - 1ms);
    clock.before_tick = {[&] { stop_tx.send(StopSignal{}); }};
    run(clock);
    ASSERT_EQ(clock.waits.size(), 1u);
    EXPECT_FALSE(clock.waits[0].has_value());
    EXPECT_TRUE(readings.empty());
}

TEST(LevelMeterThreadTest, RunsOnTheSteadyClockUntilStopped) {
    auto [stop_tx, stop_rx] = make_stop_channel();
    auto peaks = std::make_shared<LevelPeaks>();
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    // The thread copies its arguments, so the clock is passed by reference. The sink runs on the
    // meter's thread, which is why the count is changed under the mutex.
    std::jthread meter(level_meter_thread, std::move(stop_rx), peaks, LevelSink([&](const LevelReading&) {
                           std::lock_guard lock(mutex);
                           ++count;
                           changed.notify_all();
                       }),
                       std::make_shared<std::atomic<bool>>(false), std::ref(steady_meter_clock()));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return count >= 2; }));
    }
    // Must come before the join, which otherwise waits for a loop that has no reason to end.
    stop_tx.send(StopSignal{});
    meter.join();
    const int at_stop = count;
    // Longer than one 83 ms tick, so a reading sent after the stop would show up in the count.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count, at_stop);
}

}  // namespace
}  // namespace quorvale::audio
