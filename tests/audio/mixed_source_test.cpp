/*
 * Tests the mixed source over two fake inputs. A test calls build() and start(), pushes samples
 * through the `mic` and `system` controls and reads the mix from `out`, which closes when the mix
 * has ended. The microphone is required, while system audio may be missing, fail to start or end
 * early; its loss is reported through the status callback and leaves the microphone going out
 * alone. Mixing and reporting go on while the test thread waits, so results are read through the
 * channel, atomics, a locked list or polling.
 */
#include "audio/mixed_source.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>

#include "audio/mixer.hpp"
#include "fakes/fake_audio_source.hpp"
#include "support/time_limits.hpp"

namespace quorvale::audio {
namespace {

using namespace std::chrono_literals;
using base::AppError;
using testing::FakeAudioSource;
using testing::FakeSourceControl;

// Polls the condition until it holds or the scaled limit passes.
bool mixer_eventually(const std::function<bool()>& condition) {
    // The condition is tested before the clock, so one that already holds returns without a sleep.
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(5s);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A mixed source over two fake sources, with the recorder's channel and helpers to read from it.
class MixedSourceTest : public ::testing::Test {
protected:
    // The controls are taken before the fakes are moved into the mixed source, and they are how a
    // test drives and inspects the inputs afterwards. A second call within a test replaces the
    // source and its controls but keeps the event list and the recorded status calls.
    void build(std::uint32_t mic_rate = 48000, std::optional<std::uint32_t> system_rate = 48000) {
        auto mic_source = std::make_unique<FakeAudioSource>(mic_rate, "mic", events);
        mic = mic_source->control();
        std::unique_ptr<FakeAudioSource> system_source;
        if (system_rate) {
            system_source = std::make_unique<FakeAudioSource>(*system_rate, "system", events);
            system = system_source->control();
        }
        source = mixed_source_new(std::move(mic_source), std::move(system_source), kMaxSystemLead, kMicWait);
        source->set_status_callback([this](CaptureError error) {
            // Reports can arrive while the test thread is polling calls(), so both sides lock the
            // list.
            std::lock_guard lock(mutex);
            status_calls.push_back(error);
        });
    }

    // The sending end is handed over entirely, so `out` reports a disconnect once the source has
    // let go of it, also after a failed start.
    base::Status start() {
        auto [tx, rx] = make_channel<SampleBuffer>();
        out = std::move(rx);
        return source->start(std::move(tx));
    }

    // Receives until `count` samples came out or the channel closed.
    SampleBuffer receive(std::size_t count) {
        // Buffers are appended whole, so the result can be longer than `count`. It is shorter when
        // the channel closes or when no buffer arrives within the limit, which starts anew for
        // each buffer.
        SampleBuffer got;
        while (got.size() < count) {
            auto buffer = out.recv_until(std::chrono::steady_clock::now() + testing::scaled(5s));
            if (!buffer) {
                break;
            }
            got.insert(got.end(), buffer->begin(), buffer->end());
        }
        return got;
    }

    // Everything until the channel closes.
    SampleBuffer receive_all() { return receive(std::numeric_limits<std::size_t>::max()); }

    std::vector<CaptureError> calls() {
        std::lock_guard lock(mutex);
        return status_calls;
    }

    // Both fakes write to this one list, which makes the order of calls across the two inputs
    // visible.
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeSourceControl> mic;
    std::shared_ptr<FakeSourceControl> system;
    std::unique_ptr<MixedSource> source;
    SampleReceiver out;
    std::mutex mutex;
    std::vector<CaptureError> status_calls;
};

TEST_F(MixedSourceTest, WithoutSystemAudioTheMicrophoneGoesOutUnheld) {
    build(16000, std::nullopt);
    EXPECT_EQ(source->sample_rate(), (SourceRate{48000, 1}));
    ASSERT_TRUE(start().has_value());
    EXPECT_EQ(source->capture(), Capture::mic_only);
    EXPECT_FALSE(source->system_reason().has_value());

    // 1600 samples at 16000 Hz: every output whose neighbours have arrived goes out before the stop,
    // the resampler's tail after it.
    ASSERT_TRUE(mic->push(SampleBuffer(1600, 0.5f)));
    // Output k sits at input position k / 3, so outputs 0 to 4796 lie between two of the 1600
    // inputs: 4796 / 3 is about 1598.7, just before the last one, 1599. That makes 4797 before the
    // stop.
    const std::size_t before_stop = receive(4797).size();
    EXPECT_GE(before_stop, 4797u);
    source->stop();
    // The two parts must add up to 1600 * 3 = 4800, wherever the split between them fell.
    EXPECT_EQ(before_stop + receive_all().size(), 4800u);
}

TEST_F(MixedSourceTest, MixesBothInputsAndMetersThem) {
    build();
    ASSERT_TRUE(start().has_value());
    EXPECT_EQ(source->capture(), Capture::mic_system);
    EXPECT_TRUE(source->system_captured()->load());
    // System audio is started before the microphone, and stopped before it further down.
    EXPECT_EQ(*events, (std::vector<std::string>{"system start", "mic start"}));

    ASSERT_TRUE(system->push(SampleBuffer(480, 0.5f)));
    ASSERT_TRUE(mic->push(SampleBuffer(480, -0.25f)));
    // 0.5 - 0.25 = 0.25 stays below the soft clipper's knee, so the sum can be compared exactly.
    SampleBuffer got = receive(480);
    ASSERT_EQ(got.size(), 480u);
    EXPECT_EQ(got.front(), 0.25f);
    EXPECT_EQ(got.back(), 0.25f);
    // The meter holds a magnitude: samples of -0.25 read as 0.25.
    EXPECT_EQ(source->peaks()->mic.load(), 0.25f);
    EXPECT_EQ(source->peaks()->system.load(), 0.5f);

    source->stop();
    EXPECT_TRUE(receive_all().empty());
    EXPECT_TRUE(calls().empty()) << "the system channel closing during stop is no loss";
    EXPECT_TRUE(source->peaks()->stopped.load());
    EXPECT_EQ(*events, (std::vector<std::string>{"system start", "mic start", "system stop", "mic stop"}));
}

TEST_F(MixedSourceTest, StopFlushesBothInputsWithTheShorterPadded) {
    build();
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(mic->push(SampleBuffer(3000, 0.25f)));
    ASSERT_TRUE(system->push(SampleBuffer(1000, 0.5f)));
    // Whatever the mixer took before the stop, the final mix sends the rest.
    source->stop();
    SampleBuffer got = receive_all();
    ASSERT_EQ(got.size(), 3000u);
    // The first 1000 sums are 0.25 + 0.5, and the other 2000 microphone samples are mixed with
    // silence. The two counts add up to 3000, so no other value can occur.
    EXPECT_EQ(std::count(got.begin(), got.end(), 0.75f), 1000);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0.25f), 2000);
}

TEST_F(MixedSourceTest, SystemAudioEndingMidRecordingIsReportedOnceAndTheMicrophoneGoesOn) {
    build();
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(system->push(SampleBuffer(480, 0.5f)));
    ASSERT_TRUE(mic->push(SampleBuffer(480, 0.25f)));
    EXPECT_EQ(receive(480).size(), 480u);

    system->end();
    // 6000 is more than the 4800 samples held back while system audio is live. With that hold
    // still in force, 1200 would come out and the receive below would fall short.
    ASSERT_TRUE(mic->push(SampleBuffer(6000, 0.25f)));
    SampleBuffer got = receive(6000);
    EXPECT_EQ(got.size(), 6000u) << "no hold once system audio is gone";
    EXPECT_EQ(got.back(), 0.25f);
    EXPECT_EQ(source->capture(), Capture::mic_only);
    EXPECT_FALSE(source->system_captured()->load());
    // The list is read without polling: the samples beyond the hold have been received, so the
    // loss must have been reported before they were sent.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0], CaptureError::failed("system audio stopped"));

    source->stop();
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(MixedSourceTest, SystemAudioIsMeteredAndItsEndReportedWhileTheMicrophoneIsSilent) {
    build();
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(system->push(SampleBuffer(480, 0.5f)));
    // The mixer waits for the microphone, but not for ever: the system level still moves.
    EXPECT_TRUE(mixer_eventually([&] { return source->peaks()->system.load() == 0.5f; }));
    system->end();
    EXPECT_TRUE(mixer_eventually([&] { return calls().size() == 1; }));
    // Checked as soon as the callback has been seen, so the flag has to be cleared before the
    // callback runs.
    EXPECT_FALSE(source->system_captured()->load());
    source->stop();
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(MixedSourceTest, SystemStartFailureLeavesAReasonAndTheMicrophoneAlone) {
    struct Case {
        AppError error;
        CaptureError reason;
    };
    // The reason does not repeat the text of the underlying error; a denied permission keeps a
    // reason of its own.
    for (const Case& c :
         {Case{AppError(AppError::Kind::SystemAudioUnavailable, "whatever the loopback said"),
               CaptureError::failed("system audio could not start")},
          Case{AppError(AppError::Kind::SystemAudioDenied), CaptureError::permission_denied()}}) {
        events->clear();
        build();
        system->fail_start_with(c.error);
        ASSERT_TRUE(start().has_value());
        EXPECT_EQ(source->system_reason(), c.reason);
        EXPECT_EQ(source->capture(), Capture::mic_only);
        EXPECT_EQ(system->stops(), 1) << "a system source that failed to start is stopped";
        // 100 samples are far below the hold, so receiving them before the stop shows that none is
        // applied.
        ASSERT_TRUE(mic->push(SampleBuffer(100, 0.25f)));
        EXPECT_EQ(receive(100).size(), 100u) << "no hold without system audio";
        source->stop();
    }
}

TEST_F(MixedSourceTest, UnsupportedSystemRateDropsTheSystemSource) {
    // A system rate that cannot be resampled costs the system half alone, and its source is not
    // even started. A microphone rate out of range fails the whole start, as the next test shows.
    build(48000, 7000);
    ASSERT_TRUE(start().has_value());
    EXPECT_EQ(source->system_reason(), CaptureError::failed("system audio format unsupported"));
    EXPECT_EQ(system->starts(), 0);
    EXPECT_EQ(source->capture(), Capture::mic_only);
    source->stop();
}

TEST_F(MixedSourceTest, MicrophoneFailuresFailTheStart) {
    // The bad rate is accepted when the source is built and reported by start().
    build(7999, std::nullopt);
    EXPECT_EQ(start().error().text(), "sample rate 7999 is out of range");

    build();
    mic->fail_start_with(AppError(AppError::Kind::MicUnavailable, "cannot open the microphone"));
    EXPECT_EQ(start().error(), AppError(AppError::Kind::MicUnavailable, "cannot open the microphone"));
    EXPECT_EQ(system->stops(), 1) << "a started system source is stopped again";
    EXPECT_FALSE(source->system_captured()->load());
    // The failed start has to drop the sink it was given, or the recorder would wait on a channel
    // that nobody feeds.
    EXPECT_EQ(out.recv_until(std::chrono::steady_clock::now() + testing::scaled(5s)).error(),
              RecvError::disconnected);
}

TEST_F(MixedSourceTest, SecondStartIsRefusedAndStopIsIdempotent) {
    build();
    ASSERT_TRUE(start().has_value());
    auto [tx, rx] = make_channel<SampleBuffer>();
    EXPECT_EQ(source->start(std::move(tx)).error(),
              AppError(AppError::Kind::AudioInvalid, "source already started"));
    source->stop();
    source->stop();
    // One stop each after two calls: the second stop() does not reach the inputs, and the refused
    // start has not stopped them either.
    EXPECT_EQ(mic->stops(), 1);
    EXPECT_EQ(system->stops(), 1);
}

TEST_F(MixedSourceTest, MicrophoneEndingEndsTheMixAfterTheRest) {
    build();
    ASSERT_TRUE(start().has_value());
    // With no system samples and fewer than 4800 of its own, the microphone is held back until its
    // channel ends. receive_all() then returns because the mix closes `out` by itself, before
    // stop() is called.
    ASSERT_TRUE(mic->push(SampleBuffer(2000, 0.25f)));
    mic->end();
    SampleBuffer got = receive_all();
    EXPECT_EQ(got.size(), 2000u) << "the held samples go out in the final mix";
    source->stop();
    EXPECT_TRUE(calls().empty());
}

TEST_F(MixedSourceTest, RecorderGoneEndsTheMixer) {
    build(48000, std::nullopt);
    ASSERT_TRUE(start().has_value());
    out.reset();
    ASSERT_TRUE(mic->push(SampleBuffer(10, 0.1f)));
    // The mixer's next send fails and it ends; the sources then meet a closed channel.
    for (int i = 0; i < 200 && mic->push(SampleBuffer(10, 0.1f)); ++i) {
        // Waits up to 200 * 5 ms = 1 s in all, and less when a push fails earlier.
        std::this_thread::sleep_for(5ms);
    }
    // The loop can also end by its count, so a further push shows whether the channel has really
    // closed.
    EXPECT_FALSE(mic->push(SampleBuffer(10, 0.1f)));
    source->stop();
}

TEST_F(MixedSourceTest, DroppingARunningSourceHaltsIt) {
    build();
    ASSERT_TRUE(start().has_value());
    source.reset();
    // The controls outlive the source, so the stops made by its destructor can still be counted.
    EXPECT_EQ(mic->stops(), 1);
    EXPECT_EQ(system->stops(), 1);
    EXPECT_TRUE(receive_all().empty());
}

}  // namespace
}  // namespace quorvale::audio
