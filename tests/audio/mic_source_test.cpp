/*
 * Tests a microphone source against a fake audio library, with a channel as its sink. Opening
 * picks an input configuration without building a stream; start() takes the channel's sending end,
 * then builds and plays the stream. Buffers pushed in through the fake stream come out of the
 * receiving end as mono floats. Stopping or destroying the source destroys the stream and closes
 * the channel, which the receiver sees as disconnected. The tests therefore fetch the stream from
 * the fake after start(), as there is none before it.
 */
#include "audio/mic_source.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "fakes/fake_audio_devices.hpp"
#include "support/time_limits.hpp"

namespace quorvale::audio {
namespace {

using namespace std::chrono_literals;
using base::AppError;
using platform::DeviceSampleFormat;
using platform::StreamErrorKind;
using testing::FakeAudioLibrary;

AppError mic_error(const char* text) {
    return AppError(AppError::Kind::MicUnavailable, text);
}

// The deadline bounds the wait, so a source that neither delivers nor closes its channel makes the
// test fail instead of hanging.
std::expected<SampleBuffer, RecvError> receive(SampleReceiver& rx) {
    return rx.recv_until(std::chrono::steady_clock::now() + testing::scaled(5s));
}

class MicSourceTest : public ::testing::Test {
protected:
    std::unique_ptr<MicSource> open() {
        auto source = open_default_input(library);
        // The ASSERT macros return void and cannot be used in a function with a result, so a
        // failed open is recorded here and yields null.
        EXPECT_TRUE(source.has_value());
        return source ? std::move(*source) : nullptr;
    }

    // Sources are locals of the test bodies, so they are destroyed before this member.
    FakeAudioLibrary library;
};

TEST_F(MicSourceTest, OpeningFailures) {
    library.input->input_configs = base::fail(base::io_error("gone"));
    EXPECT_EQ(open_default_input(library).error(), mic_error("cannot query input configs"));

    // The query succeeds here, but the one range on offer has 24-bit samples, so the failure has a
    // different text from a failed query.
    library.input->input_configs =
        std::vector<platform::InputConfigRange>{{2, 48000, 48000, DeviceSampleFormat::i24}};
    EXPECT_EQ(open_default_input(library).error(), mic_error("no usable input configuration"));

    // This case has to come last, as the ones above write through the pointer.
    library.input = nullptr;
    EXPECT_EQ(open_default_input(library).error(), mic_error("no input device"));
}

TEST_F(MicSourceTest, DeliversConvertedMonoBuffersAndReportsTheChosenRate) {
    // The expected rate of 44100 is the top of this range. The device stream keeps its two
    // channels while the source reports one.
    library.input->input_configs =
        std::vector<platform::InputConfigRange>{{2, 8000, 44100, DeviceSampleFormat::i16}};
    auto source = open();
    EXPECT_EQ(source->sample_rate(), (SourceRate{44100, 1}));
    EXPECT_EQ(source->capture(), Capture::mic_only);
    EXPECT_TRUE(library.input->streams().empty()) << "opening builds no stream";

    auto [tx, rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE(source->start(std::move(tx)).has_value());
    auto stream = library.input->last_stream();
    ASSERT_TRUE(stream && stream->playing());
    EXPECT_EQ(stream->config().channels, 2);
    EXPECT_EQ(stream->config().rate, 44100u);
    EXPECT_EQ(stream->config().format, DeviceSampleFormat::i16);

    // Five samples make two stereo frames and a lone sample. 16384 and -16384 average to 0, two of
    // 32767 give 32767 / 32768 = 0.999969482421875, and the leftover -32768 is averaged over
    // itself alone, giving -1 and not -0.5.
    ASSERT_TRUE(stream->deliver(std::vector<std::int16_t>{16384, -16384, 32767, 32767, -32768}));
    EXPECT_EQ(receive(rx).value(), (SampleBuffer{0.0f, 0.999969482421875f, -1.0f}));

    source->stop();
    EXPECT_TRUE(stream->destroyed());
    EXPECT_EQ(receive(rx).error(), RecvError::disconnected);
}

TEST_F(MicSourceTest, FullChannelDropsWholeBuffersWithoutBlockingTheDevice) {
    auto source = open();
    auto [tx, rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE(source->start(std::move(tx)).has_value());
    auto stream = library.input->last_stream();
    // Nothing receives during this loop, so a send that waited for room would get stuck once the
    // channel was full. Each buffer carries its index as its value.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(stream->deliver(std::vector<float>(3, static_cast<float>(i))));
    }
    source->stop();
    int received = 0;
    while (auto buffer = rx.try_recv()) {
        // The values have to run from 0 without a gap: the first 64 buffers were kept and the
        // later 36 dropped, each as a whole. They can still be read after the stop.
        EXPECT_EQ(*buffer, SampleBuffer(3, static_cast<float>(received)));
        ++received;
    }
    EXPECT_EQ(received, 64);
}

TEST_F(MicSourceTest, GlitchIsIgnoredAndAFatalErrorClosesTheChannel) {
    auto source = open();
    auto [tx, rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE(source->start(std::move(tx)).has_value());
    auto stream = library.input->last_stream();

    ASSERT_TRUE(stream->report(StreamErrorKind::glitch));
    ASSERT_TRUE(stream->deliver(std::vector<float>{0.5f}));
    EXPECT_EQ(receive(rx).value(), SampleBuffer{0.5f});

    ASSERT_TRUE(stream->report(StreamErrorKind::device_lost));
    EXPECT_EQ(receive(rx).error(), RecvError::disconnected);
    // The stream lives on until the source is stopped; its samples are discarded.
    EXPECT_TRUE(stream->deliver(std::vector<float>{0.5f}));
    EXPECT_FALSE(stream->destroyed());

    // A lost device closes the channel but does not return the source to its stopped state, so a
    // new start is refused until stop() has run.
    auto [tx2, rx2] = make_channel<SampleBuffer>();
    EXPECT_EQ(source->start(std::move(tx2)).error(), mic_error("source already started"));
    EXPECT_EQ(receive(rx2).error(), RecvError::disconnected) << "a refused sink is dropped";

    source->stop();
    EXPECT_TRUE(stream->destroyed());
}

TEST_F(MicSourceTest, StartFailuresCloseTheSinkAndLeaveTheSourceStopped) {
    struct Case {
        bool fail_build;
        bool fail_play;
        bool throw_on_build;
        const char* text;
    };
    // Each case sets one fault, and the error text shows at which step the start failed.
    for (const Case& c : {Case{true, false, false, "cannot open the microphone"},
                          Case{false, true, false, "cannot start the microphone"},
                          Case{false, false, true, "microphone thread failed"}}) {
        SCOPED_TRACE(c.text);
        library.input->fail_build = c.fail_build;
        library.input->fail_play = c.fail_play;
        library.input->throw_on_build = c.throw_on_build;
        auto source = open();
        auto [tx, rx] = make_channel<SampleBuffer>();
        EXPECT_EQ(source->start(std::move(tx)).error(), mic_error(c.text));
        EXPECT_EQ(receive(rx).error(), RecvError::disconnected);
        // A failed build may leave no stream at all. No stop() has run for this start, so the
        // stream is given time to go.
        if (auto stream = library.input->last_stream()) {
            EXPECT_TRUE(stream->wait_destroyed());
        }

        // With the faults cleared, the same source object has to start, without a stop() in
        // between.
        library.input->fail_build = library.input->fail_play = library.input->throw_on_build = false;
        auto [tx2, rx2] = make_channel<SampleBuffer>();
        EXPECT_TRUE(source->start(std::move(tx2)).has_value()) << "a failed start leaves the source stopped";
        source->stop();
    }
}

TEST_F(MicSourceTest, StopIsIdempotentAndTheSourceRestarts) {
    auto source = open();
    source->stop();
    for (int round = 0; round < 2; ++round) {
        auto [tx, rx] = make_channel<SampleBuffer>();
        ASSERT_TRUE(source->start(std::move(tx)).has_value());
        source->stop();
        source->stop();
        EXPECT_EQ(receive(rx).error(), RecvError::disconnected);
    }
    // Two streams for two rounds: a restart builds a new stream and does not reuse the old one,
    // and the stop() before the first round built none.
    auto streams = library.input->streams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_TRUE(streams[0]->destroyed() && streams[1]->destroyed());
}

TEST_F(MicSourceTest, DroppingARunningSourceEndsItsCapture) {
    auto source = open();
    auto [tx, rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE(source->start(std::move(tx)).has_value());
    auto stream = library.input->last_stream();
    source.reset();
    EXPECT_TRUE(stream->wait_destroyed());
    EXPECT_EQ(receive(rx).error(), RecvError::disconnected);
}

}  // namespace
}  // namespace quorvale::audio
