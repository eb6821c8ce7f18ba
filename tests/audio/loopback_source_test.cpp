/*
 * Runs the capture of system audio from the default output device against a fake audio library. A
 * source is first made from the device's configuration, which may be refused, and then started
 * with a channel that receives mono buffers. The tests follow a source through its life: refusal,
 * start, delivery, device failure and destruction. The receiving end of the channel shows when
 * capture is over, because it then reports a lost sender.
 */
#include "audio/loopback_source.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_audio_devices.hpp"
#include "support/time_limits.hpp"

namespace quorvale::audio {
namespace {

using namespace std::chrono_literals;
using base::AppError;
using platform::DeviceConfig;
using platform::DeviceSampleFormat;
using testing::FakeAudioLibrary;

struct ConfigCase {
    const char* name;
    // Either a configuration or an error, so a failed query is just another row in the table.
    base::Result<DeviceConfig> config;
    CaptureError expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class LoopbackConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(LoopbackConfigTest, RefusesUnusableOutputs) {
    FakeAudioLibrary library;
    library.output->output_config = GetParam().config;
    auto source = default_output_config(library);
    ASSERT_FALSE(source.has_value());
    EXPECT_EQ(source.error(), GetParam().expected);
}

// Several rows are wrong in more than one way to fix the order of the tests: rate 192001 with no
// channels and format i24 reports the rate, and no channels with i24 reports the channels. The
// lambda at the end makes the case name part of the test name, so it may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoopbackConfigTest,
    ::testing::Values(ConfigCase{"Unreadable", base::fail(base::io_error("x")),
                                 CaptureError::failed("cannot query the output device")},
                      ConfigCase{"RateTestedFirst", DeviceConfig{0, 192001, DeviceSampleFormat::i24},
                                 CaptureError::unavailable("output sample rate is not supported")},
                      ConfigCase{"RateTooLow", DeviceConfig{2, 7999, DeviceSampleFormat::f32},
                                 CaptureError::unavailable("output sample rate is not supported")},
                      ConfigCase{"NoChannels", DeviceConfig{0, 48000, DeviceSampleFormat::i24},
                                 CaptureError::unavailable("output has no channels")},
                      ConfigCase{"Format", DeviceConfig{2, 48000, DeviceSampleFormat::i24},
                                 CaptureError::unavailable("output sample format is not supported")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackSourceTest, NoOutputDevice) {
    FakeAudioLibrary library;
    // Stands for a machine without any output device, where there is no configuration to ask for.
    library.output = nullptr;
    EXPECT_EQ(default_output_config(library).error(), CaptureError::unavailable("no output device"));
}

TEST(LoopbackSourceTest, CapturesTheOutputDeviceAveragedToMono) {
    FakeAudioLibrary library;
    library.output->output_config = DeviceConfig{2, 48000, DeviceSampleFormat::f32};
    auto source = std::move(default_output_config(library).value());
    // The source announces one channel although the device has two, because the averaging is done
    // before buffers reach the channel.
    EXPECT_EQ(source->sample_rate(), (SourceRate{48000, 1}));
    EXPECT_EQ(source->capture(), Capture::mic_only);

    auto [tx, rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE(source->start(std::move(tx)).has_value());
    auto stream = library.output->last_stream();
    ASSERT_TRUE(stream);
    // The device itself is opened with its own two channels.
    EXPECT_EQ(stream->config().channels, 2);
    // Two interleaved frames: (1.0 + 0.0) / 2 = 0.5 and (-0.5 - 0.5) / 2 = -0.5.
    ASSERT_TRUE(stream->deliver(std::vector<float>{1.0f, 0.0f, -0.5f, -0.5f}));
    // Waits with a time limit, so a lost buffer fails the test and doesn't hang it.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + testing::scaled(5s)).value(),
              (SampleBuffer{0.5f, -0.5f}));

    auto [tx2, rx2] = make_channel<SampleBuffer>();
    // A source can be started once; the second start is refused even with a new channel, and the
    // first capture goes on.
    EXPECT_EQ(source->start(std::move(tx2)).error(),
              AppError(AppError::Kind::MicUnavailable, "source already started"));

    // A failed stream must release the sender, as that is how the receiver learns that no more
    // buffers will come.
    ASSERT_TRUE(stream->report(platform::StreamErrorKind::failed));
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + testing::scaled(5s)).error(),
              RecvError::disconnected);
}

TEST(LoopbackSourceTest, StartFailuresBecomeTheSystemAudioError) {
    struct Case {
        bool fail_build;
        bool fail_play;
        bool throw_on_build;
        const char* reason;
    };
    // Each row breaks one step: building the stream, playing it, or an exception thrown while
    // building, which must come back as an error and not escape start.
    for (const Case& c : {Case{true, false, false, "cannot open loopback capture"},
                          Case{false, true, false, "cannot start loopback capture"},
                          Case{false, false, true, "loopback thread failed"}}) {
        FakeAudioLibrary library;
        library.output->fail_build = c.fail_build;
        library.output->fail_play = c.fail_play;
        library.output->throw_on_build = c.throw_on_build;
        auto source = std::move(default_output_config(library).value());
        auto [tx, rx] = make_channel<SampleBuffer>();
        // The caller gets the capture error in its converted form, with the reason of the failing
        // step inside.
        EXPECT_EQ(source->start(std::move(tx)).error(),
                  system_audio_fallback_error(CaptureError::failed(c.reason)));
    }
}

TEST(LoopbackSourceTest, DroppingAStartedSourceStopsAndJoinsIt) {
    FakeAudioLibrary library;
    auto source = std::move(default_output_config(library).value());
    auto [tx, rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE(source->start(std::move(tx)).has_value());
    // Keeps a handle on the stream, so its state can still be asked for after the source is gone.
    auto stream = library.output->last_stream();
    // The destructor must wait for the stream to go, or a callback could still run against a
    // source that no longer exists.
    source.reset();
    EXPECT_TRUE(stream->destroyed()) << "destroyed before the source's destructor returned";
    // try_recv doesn't wait, so the sender must already be gone here.
    EXPECT_EQ(rx.try_recv().error(), RecvError::disconnected);
}

}  // namespace
}  // namespace quorvale::audio
