// Capture through a real PulseAudio daemon started for the test: a tone played into the sink behind the
// virtual microphone, and one played into the default sink, must come out of the microphone, loopback
// and mixed sources at their level and with their length.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <thread>

#include "audio/capture_session.hpp"
#include "audio/decode.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/level_meter.hpp"
#include "audio/loopback_source.hpp"
#include "audio/mic_source.hpp"
#include "audio/mixed_source.hpp"
#include "audio/mixer.hpp"
#include "audio/source.hpp"
#include "platform/linux/pulse_audio_devices.hpp"
#include "support/journaled_units.hpp"
#include "support/m4a_files.hpp"
#include "support/pulse_daemon.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"
#include "support/wait_until.hpp"

namespace quorvale::audio {
namespace {

using namespace std::chrono_literals;
using testing::PulseDaemon;
using testing::wait_until;

constexpr double kToneSeconds = 0.6;
constexpr float kToneAmplitude = 0.5f;
constexpr double kMicFrequency = 440.0;
constexpr double kSystemFrequency = 660.0;

// Receives every buffer of a source until its channel closes.
class Collector {
public:
    explicit Collector(SampleReceiver receiver) {
        std::promise<std::chrono::steady_clock::time_point> first;
        first_ = first.get_future();
        done_ = std::async(std::launch::async,
                           [this, receiver = std::move(receiver), first = std::move(first)]() mutable {
                               SampleBuffer all;
                               while (auto buffer = receiver.recv()) {
                                   if (all.empty() && !buffer->empty()) {
                                       first.set_value(std::chrono::steady_clock::now());
                                   }
                                   all.insert(all.end(), buffer->begin(), buffer->end());
                                   received_ = all.size();
                               }
                               return all;
                           });
    }

    // How many samples have come so far.
    std::size_t received() const { return received_; }

    // When the first samples arrived. A null sink starts delivering up to about a second after a
    // stream connects, while its first long sleep runs out.
    std::optional<std::chrono::steady_clock::time_point> first_arrival(std::chrono::seconds timeout = 10s) {
        if (first_.wait_for(timeout) != std::future_status::ready) {
            return std::nullopt;
        }
        return first_.get();
    }

    // Waits for the channel to close, at most `timeout`.
    std::optional<SampleBuffer> samples(std::chrono::seconds timeout = 10s) {
        if (done_.wait_for(timeout) != std::future_status::ready) {
            return std::nullopt;
        }
        return done_.get();
    }

private:
    std::atomic<std::size_t> received_{0};
    std::future<std::chrono::steady_clock::time_point> first_;
    std::future<SampleBuffer> done_;
};

// A source whose buffers pass through on their way to the sink, counted: how many samples came, and the
// longest the source kept the sink waiting once it had begun.
class CountedSource final : public AudioSource {
public:
    explicit CountedSource(std::unique_ptr<AudioSource> source) : source_(std::move(source)) {}
    ~CountedSource() override { stop(); }

    SourceRate sample_rate() const override { return source_->sample_rate(); }
    Capture capture() const override { return source_->capture(); }

    base::Status start(SampleSender sink) override {
        auto [tx, rx] = make_channel<SampleBuffer>(kChannelCapacity);
        if (auto started = source_->start(std::move(tx)); !started) {
            return started;
        }
        started_ = true;
        forwarder_ = std::jthread([this, rx = std::move(rx), sink = std::move(sink)]() mutable {
            while (auto buffer = rx.recv()) {
                note(buffer->size());
                if (!sink.send(std::move(*buffer))) {
                    return;
                }
            }
        });
        return {};
    }

    void stop() override {
        if (!started_) {
            return;
        }
        started_ = false;
        source_->stop();
        forwarder_.join();
    }

    std::size_t received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // The longest time between two buffers, or since the last one, from the first buffer until now.
    std::chrono::steady_clock::duration longest_wait() const {
        std::lock_guard lock(mutex_);
        return last_ ? std::max(longest_, std::chrono::steady_clock::now() - *last_)
                     : std::chrono::steady_clock::duration::zero();
    }

private:
    void note(std::size_t samples) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        if (last_) {
            longest_ = std::max(longest_, now - *last_);
        }
        last_ = now;
        received_ += samples;
    }

    std::unique_ptr<AudioSource> source_;
    bool started_ = false;
    mutable std::mutex mutex_;
    std::size_t received_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_;
    std::chrono::steady_clock::duration longest_{};
    std::jthread forwarder_;
};

// How long the signal stays above the threshold, counted in 10 ms windows.
double loud_seconds(const SampleBuffer& samples, std::uint32_t rate, float threshold) {
    const std::size_t window = rate / 100;
    std::size_t loud = 0;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        if (buffer_peak(std::span(samples).subspan(at, window)) > threshold) {
            ++loud;
        }
    }
    return static_cast<double>(loud) / 100.0;
}

// The part of the stream from the first to the last sample above the threshold.
std::span<const float> loud_part(const SampleBuffer& samples, float threshold) {
    auto loud = [threshold](float x) { return std::fabs(x) > threshold; };
    auto first = std::find_if(samples.begin(), samples.end(), loud);
    auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    if (first >= last) {
        return {};
    }
    return {&*first, static_cast<std::size_t>(last - first)};
}

// The share of the signal's energy at one frequency (the Goertzel filter over the whole span): about 1
// for a pure tone at that frequency, about 0 for a tone elsewhere.
double energy_share(std::span<const float> samples, std::uint32_t rate, double frequency) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    double energy = 0.0;
    for (float x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += static_cast<double>(x) * x;
    }
    if (energy == 0.0) {
        return 0.0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * power / (static_cast<double>(samples.size()) * energy);
}

class PulseCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = PulseDaemon::start();
        if (!started) {
            GTEST_SKIP() << "cannot start a private PulseAudio daemon: " << started.error();
        }
        daemon = std::move(*started);
        mic_tone = daemon->folder() / "mic.wav";
        system_tone = daemon->folder() / "system.wav";
        for (const auto& [file, frequency] :
             {std::pair{mic_tone, kMicFrequency}, std::pair{system_tone, kSystemFrequency}}) {
            auto written = PulseDaemon::write_tone(file, kToneSeconds, frequency, kToneAmplitude);
            ASSERT_TRUE(written.has_value()) << written.error();
        }
        library = platform::linux_audio::make_pulse_audio_library();
    }

    // Plays the tones into their sinks at the same time, with a moment of silence before and after, as
    // `received` counts it in seconds: a tone has played when its sink took it, and comes through after it,
    // later the busier the machine is.
    void play(std::vector<std::pair<std::filesystem::path, const char*>> tones,
              const std::function<double()>& received) {
        const double before = received();
        ASSERT_TRUE(wait_until([&] { return received() >= before + 0.2; }, 5s)) << "no silence before";
        std::vector<std::future<std::expected<void, std::string>>> playing;
        for (const auto& [file, sink] : tones) {
            playing.push_back(
                std::async(std::launch::async, [this, file, sink] { return daemon->play(file, sink); }));
        }
        for (auto& played : playing) {
            auto result = played.get();
            ASSERT_TRUE(result.has_value()) << result.error();
        }
        const double played = received();
        ASSERT_TRUE(wait_until([&] { return received() >= played + 0.3; }, 5s)) << "no silence after";
    }

    // The stream lasted as long as the capture ran, and holds the tone at its level and length.
    static void expect_tone(const std::optional<SampleBuffer>& samples, std::uint32_t rate,
                            std::chrono::steady_clock::duration ran, double frequency) {
        const float amplitude = kToneAmplitude;
        ASSERT_TRUE(samples.has_value()) << "the source's channel never closed";
        const double seconds = static_cast<double>(samples->size()) / rate;
        EXPECT_NEAR(seconds, std::chrono::duration<double>(ran).count(), 0.25) << "captured length";
        const float peak = buffer_peak(*samples);
        EXPECT_NEAR(peak, amplitude, 0.1f);
        EXPECT_GT(peak_level(peak), 0.8f);
        EXPECT_NEAR(loud_seconds(*samples, rate, amplitude / 2), kToneSeconds, 0.1) << "length of the tone";
        EXPECT_GT(energy_share(loud_part(*samples, amplitude / 2), rate, frequency), 0.8)
            << "pitch of the tone";
    }

    std::unique_ptr<PulseDaemon> daemon;
    std::shared_ptr<platform::AudioDeviceLibrary> library;
    std::filesystem::path mic_tone;
    std::filesystem::path system_tone;
};

TEST_F(PulseCaptureTest, MicrophoneDeliversWhatTheDefaultSourceRecords) {
    auto opened = open_default_input(*library);
    ASSERT_TRUE(opened.has_value()) << opened.error().diagnostic();
    MicSource& source = **opened;
    EXPECT_EQ(source.format(), (StreamFormat{44100, 2, SampleKind::i16}))
        << "the virtual microphone's own spec";

    auto [tx, rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE(source.start(std::move(tx)).has_value());
    Collector collector(std::move(rx));
    auto began = collector.first_arrival();
    ASSERT_TRUE(began.has_value()) << "no samples from the microphone";
    play({{mic_tone, PulseDaemon::kMicFeed}}, [&] { return collector.received() / 44100.0; });
    const auto ran = std::chrono::steady_clock::now() - *began;
    source.stop();
    expect_tone(collector.samples(), 44100, ran, kMicFrequency);
}

TEST_F(PulseCaptureTest, LoopbackDeliversWhatTheDefaultSinkPlays) {
    auto opened = default_output_config(*library);
    ASSERT_TRUE(opened.has_value()) << capture_error_text(opened.error());
    LoopbackSource& source = **opened;
    EXPECT_EQ(source.format(), (StreamFormat{48000, 2, SampleKind::f32}));

    auto [tx, rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE(source.start(std::move(tx)).has_value());
    Collector collector(std::move(rx));
    auto began = collector.first_arrival();
    ASSERT_TRUE(began.has_value()) << "no samples from the loopback";
    play({{system_tone, PulseDaemon::kSpeakers}}, [&] { return collector.received() / 48000.0; });
    const auto ran = std::chrono::steady_clock::now() - *began;
    source.stop();
    // The mono tone plays on both channels, so their average keeps its level.
    expect_tone(collector.samples(), 48000, ran, kSystemFrequency);
}

// The daemon hands a fragment over in pieces where it straddles two of the sink's blocks; the pieces go on
// together, so that the mixer wakes once a fragment (40 ms), not once a piece.
TEST_F(PulseCaptureTest, EachBufferOfADeviceHoldsAWholeFragment) {
    struct Device {
        const char* name;
        std::function<std::expected<std::unique_ptr<AudioSource>, std::string>()> open;
    };
    const Device devices[] = {
        {"microphone",
         [&]() -> std::expected<std::unique_ptr<AudioSource>, std::string> {
             auto opened = open_default_input(*library);
             if (!opened) {
                 return std::unexpected(opened.error().diagnostic());
             }
             return std::move(*opened);
         }},
        {"loopback",
         [&]() -> std::expected<std::unique_ptr<AudioSource>, std::string> {
             auto opened = default_output_config(*library);
             if (!opened) {
                 return std::unexpected(capture_error_text(opened.error()));
             }
             return std::move(*opened);
         }},
    };
    for (const Device& device : devices) {
        SCOPED_TRACE(device.name);
        auto source = device.open();
        ASSERT_TRUE(source.has_value()) << source.error();
        const std::size_t fragment = (*source)->sample_rate().rate * 40 / 1000;
        auto [tx, rx] = make_channel<SampleBuffer>();
        ASSERT_TRUE((*source)->start(std::move(tx)).has_value());
        std::vector<std::size_t> sizes;
        std::size_t received = 0;
        // A second of audio once it flows, the first arrival waited for as long as a null sink may take.
        while (received < (*source)->sample_rate().rate) {
            auto buffer = rx.recv_until(std::chrono::steady_clock::now() + testing::scaled(10s));
            ASSERT_TRUE(buffer.has_value()) << "no samples after " << received;
            sizes.push_back(buffer->size());
            received += buffer->size();
        }
        (*source)->stop();
        for (std::size_t at = 0; at < sizes.size(); ++at) {
            EXPECT_GE(sizes[at], fragment) << "buffer " << at << " of " << sizes.size();
        }
    }
}

TEST_F(PulseCaptureTest, MixedSourceDeliversBothAt48000WithLevels) {
    // How far the mixer lets either input fall behind before it drops system audio, as it should.
    constexpr auto lead = std::chrono::milliseconds(kMaxSystemLead * 1000 / kMixRate);
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(30s);
    for (int take = 1;; ++take) {
        SCOPED_TRACE(take);
        auto mic_opened = open_default_input(*library);
        ASSERT_TRUE(mic_opened.has_value()) << mic_opened.error().diagnostic();
        auto system_opened = default_output_config(*library);
        ASSERT_TRUE(system_opened.has_value()) << capture_error_text(system_opened.error());
        auto mic = std::make_unique<CountedSource>(std::move(*mic_opened));
        auto system = std::make_unique<CountedSource>(std::move(*system_opened));
        const CountedSource& mic_input = *mic;
        const CountedSource& system_input = *system;
        const double mic_rate = mic->sample_rate().rate;
        const double system_rate = system->sample_rate().rate;
        auto source = mixed_source_new(std::move(mic), std::move(system), kMaxSystemLead, kMicWait);

        auto [tx, rx] = make_channel<SampleBuffer>();
        ASSERT_TRUE(source->start(std::move(tx)).has_value());
        // A system source that could not start is gone, and its count with it.
        ASSERT_EQ(source->capture(), Capture::mic_system);
        Collector collector(std::move(rx));
        auto began = collector.first_arrival();
        ASSERT_TRUE(began.has_value()) << "no samples from the mix";
        // Each null sink begins to deliver on its own, up to a second after its stream connects: tones
        // played before both do would not meet.
        ASSERT_TRUE(wait_until([&] { return mic_input.received() > 0 && system_input.received() > 0; }, 10s))
            << "the microphone gave " << mic_input.received() << " samples, the system audio "
            << system_input.received();

        std::mutex mutex;
        std::vector<LevelReading> readings;
        auto [stop_tx, stop_rx] = make_stop_channel();
        std::jthread meter(level_meter_thread, std::move(stop_rx), source->peaks(),
                           LevelSink([&](const LevelReading& reading) {
                               std::lock_guard lock(mutex);
                               readings.push_back(reading);
                           }),
                           source->system_captured(), std::ref(steady_meter_clock()));

        // Each tone comes through its own input: the slower one says when both have.
        play({{mic_tone, PulseDaemon::kMicFeed}, {system_tone, PulseDaemon::kSpeakers}}, [&] {
            return std::min(mic_input.received() / mic_rate, system_input.received() / system_rate);
        });
        const auto ran = std::chrono::steady_clock::now() - *began;
        const auto longest_wait = std::max(mic_input.longest_wait(), system_input.longest_wait());
        stop_tx.reset();
        meter.join();
        source->stop();

        auto samples = collector.samples();
        ASSERT_TRUE(samples.has_value());
        // A take says how the mix adds the tones only if they met (tones that never did are loud as long
        // as both together: their players start apart, on a busy machine at times by more than a tone
        // lasts) and if neither input held the mixer back past the lead, when it drops system audio by
        // design; a busy machine does both at times. Such a take is played again.
        const double loud = loud_seconds(*samples, 48000, 0.25f);
        const bool met = loud < 2 * kToneSeconds - 0.05;
        if ((!met || longest_wait >= lead) && std::chrono::steady_clock::now() < deadline) {
            continue;
        }
        EXPECT_TRUE(met) << "the tones never met";
        EXPECT_LT(longest_wait, lead) << "an input held the mixer back";
        EXPECT_NEAR(static_cast<double>(samples->size()) / 48000, std::chrono::duration<double>(ran).count(),
                    0.3)
            << "captured length";
        // Two tones of 0.5 add up past the knee in places; the mix stays within full scale.
        EXPECT_LE(buffer_peak(*samples), 1.0f);
        EXPECT_GT(buffer_peak(*samples), 0.75f);
        // The tones overlap only in part; both must be in the mix at their own pitch, the microphone's
        // brought from 44100 Hz.
        EXPECT_GE(loud, kToneSeconds - 0.1);
        EXPECT_LE(loud, 2 * kToneSeconds + 0.1);
        const auto tones = loud_part(*samples, 0.25f);
        EXPECT_GT(energy_share(tones, 48000, kMicFrequency), 0.2) << "the microphone's tone";
        EXPECT_GT(energy_share(tones, 48000, kSystemFrequency), 0.2) << "the system's tone";
        EXPECT_LT(energy_share(tones, 48000, 550.0), 0.05) << "and nothing between them";

        std::lock_guard lock(mutex);
        ASSERT_GE(readings.size(), 5u);
        float loudest_mic = 0.0f;
        float loudest_system = 0.0f;
        for (const LevelReading& reading : readings) {
            ASSERT_TRUE(reading.system.has_value());
            loudest_mic = std::max(loudest_mic, reading.mic);
            loudest_system = std::max(loudest_system, *reading.system);
        }
        EXPECT_GT(loudest_mic, 0.8f);
        EXPECT_GT(loudest_system, 0.8f);
        break;
    }
}

// A recording as the program makes one, from the microphone and the system audio through the sound server:
// its first unit and that unit's journal record are on the disk soon after its start, however long the
// server takes to send its first samples, and the file keeps to the clock.
TEST_F(PulseCaptureTest, ARecordingsFirstUnitReachesTheDiskAtItsStart) {
    testing::TempDir folder;
    const auto journaled = [&folder] {
        return testing::journaled_units(folder.path() / partial_audio_name) > 0;
    };
    auto mic = open_default_input(*library);
    ASSERT_TRUE(mic.has_value()) << mic.error().diagnostic();
    auto system = default_output_config(*library);
    ASSERT_TRUE(system.has_value()) << capture_error_text(system.error());

    RecordingSlot slot;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(begin_capture(slot, folder.path(), "Inbox", records::RecordingType::meeting,
                              mixed_source_new(std::move(*mic), std::move(*system), kMaxSystemLead, kMicWait),
                              encoder::aac_writer_open));
    (void)wait_until(journaled, 10s, 5ms);  // the assertion below tells whether it came
    const auto first_unit = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(journaled()) << "no unit reached the journal";
    std::printf("the first unit and its record were on the disk %.0f ms after the start\n",
                std::chrono::duration<double, std::milli>(first_unit).count());

    // What the encoder has taken, in seconds of its 1,024-sample units at the mix rate.
    play({{mic_tone, PulseDaemon::kMicFeed}},
         [&] { return testing::journaled_units(folder.path() / partial_audio_name) * 1024.0 / kMixRate; });
    const auto ended = end_capture(slot);
    const auto ran = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(ended.has_value()) << ended.error().diagnostic();
    const auto decoded = decode_m4a_to_pcm16k(testing::file_bytes(*ended));
    ASSERT_TRUE(decoded.has_value());
    std::printf("%.2f s of audio for %.2f s of recording\n", static_cast<double>(decoded->size()) / 16000,
                std::chrono::duration<double>(ran).count());
    // The silence of the wait comes first; the microphone's samples follow it.
    EXPECT_NEAR(loud_seconds(*decoded, 16000, kToneAmplitude / 2), kToneSeconds, 0.1) << "length of the tone";
}

TEST_F(PulseCaptureTest, ServerGoingAwayEndsTheStreams) {
    auto mic = open_default_input(*library);
    ASSERT_TRUE(mic.has_value());
    auto system = default_output_config(*library);
    ASSERT_TRUE(system.has_value());

    auto [mic_tx, mic_rx] = make_channel<SampleBuffer>();
    auto [system_tx, system_rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE((*mic)->start(std::move(mic_tx)).has_value());
    ASSERT_TRUE((*system)->start(std::move(system_tx)).has_value());
    Collector mic_collector(std::move(mic_rx));
    Collector system_collector(std::move(system_rx));

    daemon->stop();
    EXPECT_TRUE(mic_collector.samples().has_value()) << "a failed stream closes the microphone's channel";
    EXPECT_TRUE(system_collector.samples().has_value()) << "and the loopback's";
    (*mic)->stop();
    (*system)->stop();
}

TEST_F(PulseCaptureTest, KilledStreamClosesItsChannel) {
    auto mic = open_default_input(*library);
    ASSERT_TRUE(mic.has_value());
    auto [tx, rx] = make_channel<SampleBuffer>();
    ASSERT_TRUE((*mic)->start(std::move(tx)).has_value());
    Collector collector(std::move(rx));

    auto outputs = daemon->pactl({"list", "short", "source-outputs"});
    ASSERT_TRUE(outputs.has_value()) << outputs.error();
    // The line of a client's stream; the virtual microphone's own link to its master has no client.
    std::string index;
    std::istringstream lines(*outputs);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, module, client;
        fields >> id >> module >> client;
        if (client != "-") {
            index = id;
        }
    }
    ASSERT_FALSE(index.empty()) << *outputs;
    auto killed = daemon->pacmd({"kill-source-output", index});
    ASSERT_TRUE(killed.has_value()) << killed.error();
    EXPECT_TRUE(collector.samples().has_value()) << "the stream's end closes the channel";
    (*mic)->stop();
}

TEST_F(PulseCaptureTest, NoServerMeansNoDevices) {
    daemon->stop();
    const char* before = std::getenv("PULSE_SERVER");
    const std::optional<std::string> saved =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("PULSE_SERVER", ("unix:" + (daemon->folder() / "gone").string()).c_str(), 1);
    auto mic = open_default_input(*library);
    auto system = default_output_config(*library);
    if (saved) {
        ::setenv("PULSE_SERVER", saved->c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
    ASSERT_FALSE(mic.has_value());
    EXPECT_EQ(mic.error(), base::AppError(base::AppError::Kind::MicUnavailable, "no input device"));
    ASSERT_FALSE(system.has_value());
    EXPECT_EQ(system.error(), CaptureError::unavailable("no output device"));
}

}  // namespace
}  // namespace quorvale::audio
