// The CPU time that one minute of mixed 48 kHz capture costs, as a share of real time: the microphone
// at 44.1 kHz (resampled) and system audio at 48 kHz, in 10 ms device buffers, mixed and metered.
//
// 1. The mixer, resamplers, peak updates and level readings on one thread.
// 2. The same through a running mixed source: device conversion from interleaved stereo, the bounded
//    channels, the mixer thread and the encoder thread writing the file. Two threads stand in for the devices
//    and deliver their buffers one at a time at 20 times real time; their callback work counts, their own
//    sleeping and waking (the sound server's cost in real capture) does not.
// 3. The encoder and the file writer on one thread: the mixed minute of 1. encoded into
//    "audio.m4a.partial" with its journal, as the recording's encoder thread does, finished and moved.
// 4. The heap that the writer of a long recording holds, every five minutes of half an hour: a recording's,
//    whose journal keeps the sample sizes, beside the same writer without a journal (an import's), which
//    keeps every size in memory as recordings did before.
// 5. The crash journal of an hour of recording: the audio file flushed to the disk and one journal record
//    appended every 2 s, against the same units written without; its CPU time (the kernel's included)
//    and its size.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/capture_session.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "audio/level_meter.hpp"
#include "audio/mixed_source.hpp"
#include "audio/mixer.hpp"
#include "audio/mp4/file_sink.hpp"
#include "audio/sample_format.hpp"
#include "smoke_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace quorvale;
using namespace quorvale::audio;

using bench::smoke_run;

// In a brief run a few seconds of audio stand for the minute, and two minutes of access units for the
// journal's hour.
const double kSeconds = smoke_run() ? 5.0 : 60.0;
const double kJournalSeconds = smoke_run() ? 120.0 : 3600.0;
constexpr int kBuffersPerSecond = 100;
constexpr std::uint32_t kMicRate = 44100;
constexpr std::uint32_t kSystemRate = 48000;
constexpr int kSpeedUp = 20;

double cpu_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Interleaved stereo buffers of a tone, one per 10 ms.
template <typename Sample>
std::vector<std::vector<Sample>> stereo_tone(std::uint32_t rate, double frequency, double scale) {
    const std::size_t frames = rate / kBuffersPerSecond;
    std::vector<std::vector<Sample>> buffers(static_cast<std::size_t>(kSeconds * kBuffersPerSecond));
    std::size_t frame = 0;
    for (auto& buffer : buffers) {
        buffer.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i, ++frame) {
            const double x =
                0.4 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(frame) / rate);
            buffer[2 * i] = buffer[2 * i + 1] = static_cast<Sample>(x * scale);
        }
    }
    return buffers;
}

// Hands the level meter a tick without waiting, as many times as a minute has ticks.
class InstantClock final : public MeterClock {
public:
    explicit InstantClock(int ticks) : ticks_(ticks) {}
    time_point now() const override { return time_point{} + std::chrono::hours(1); }
    std::expected<StopSignal, RecvError> wait(StopReceiver&, std::optional<time_point>) override {
        return ticks_-- > 0 ? std::unexpected(RecvError::timeout) : std::unexpected(RecvError::disconnected);
    }

private:
    int ticks_;
};

double one_thread(const std::vector<SampleBuffer>& mic, const std::vector<SampleBuffer>& system,
                  std::vector<SampleBuffer>& out) {
    auto state = mixer_source_new(kMicRate, kSystemRate, kMaxSystemLead, kMicWait).value();
    LevelPeaks peaks;
    std::size_t mixed = 0;
    out.clear();
    out.reserve(2 * mic.size() + 1);
    const auto keep = [&](SampleBuffer buffer) {
        mixed += buffer.size();
        if (!buffer.empty()) {
            out.push_back(std::move(buffer));
        }
    };
    const double start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (std::size_t i = 0; i < mic.size(); ++i) {
        raise_peak(peaks.mic, buffer_peak(mic[i]));
        state.push_mic(mic[i]);
        keep(state.mix_pending());
        raise_peak(peaks.system, buffer_peak(system[i]));
        state.push_system(system[i]);
        keep(state.mix_pending());
    }
    state.end_all();
    keep(state.mix_pending());

    InstantClock clock(static_cast<int>(kSeconds * 1e9 / static_cast<double>(kLevelTick.count())));
    auto shared_peaks = std::make_shared<LevelPeaks>();
    int readings = 0;
    auto [stop_tx, stop_rx] = make_stop_channel();
    level_meter_thread(
        std::move(stop_rx), shared_peaks, [&readings](const LevelReading&) { ++readings; },
        std::make_shared<std::atomic<bool>>(true), clock);
    const double spent = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
    std::printf("  %zu samples mixed, %d level readings\n", mixed, readings);
    return spent;
}

// A source that replays device buffers through the device conversion at a steady pace.
template <typename Sample>
class ReplaySource final : public AudioSource {
public:
    ReplaySource(std::uint32_t rate, const std::vector<std::vector<Sample>>& buffers)
        : rate_(rate), buffers_(buffers) {}
    SourceRate sample_rate() const override { return {rate_, 1}; }
    base::Status start(SampleSender sink) override {
        thread_ = std::jthread([this, sink = std::move(sink)]() mutable {
            const auto interval = std::chrono::microseconds(1'000'000 / kBuffersPerSecond / kSpeedUp);
            auto next = std::chrono::steady_clock::now();
            const double start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            double work = 0.0;
            for (const auto& buffer : buffers_) {
                std::this_thread::sleep_until(next);
                next += interval;
                const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
                (void)sink.try_send(to_mono_buffer(platform::SampleData(std::span<const Sample>(buffer)), 2));
                work += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
            }
            handler_work_ = work;
            thread_total_ = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
        });
        return {};
    }
    void stop() override {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    Capture capture() const override { return Capture::mic_only; }

    // CPU spent in the device callbacks' own work (conversion and hand-off), and in the whole thread.
    double handler_work() const { return handler_work_; }
    double thread_total() const { return thread_total_; }

private:
    double handler_work_ = 0.0;
    double thread_total_ = 0.0;
    std::uint32_t rate_;
    const std::vector<std::vector<Sample>>& buffers_;
    std::jthread thread_;
};

double through_the_mixed_source(const std::vector<std::vector<std::int16_t>>& mic,
                                const std::vector<std::vector<float>>& system) {
    const double start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    auto mic_replay = std::make_unique<ReplaySource<std::int16_t>>(kMicRate, mic);
    auto system_replay = std::make_unique<ReplaySource<float>>(kSystemRate, system);
    const auto* mic_source = mic_replay.get();
    const auto* system_source = system_replay.get();
    auto source = mixed_source_new(std::move(mic_replay), std::move(system_replay), kMaxSystemLead, kMicWait);
    auto [tx, rx] = make_channel<SampleBuffer>();
    testing::TempDir folder;
    auto encoder = encoder::aac_writer_open(folder.path() / partial_audio_name, 48000, 1);
    if (!encoder || !(*encoder)->keep_journal(records::RecordingType::meeting)) {
        std::printf("  cannot write into %s\n", folder.path().c_str());
        return 0.0;
    }
    std::jthread consumer([&folder, rx = std::move(rx), encoder = std::move(*encoder)]() mutable {
        if (!encoder_thread(std::move(rx), std::move(encoder), folder.path(), records::RecordingType::meeting,
                            48000)) {
            std::printf("  the encoder thread failed\n");
        }
    });
    if (!source->start(std::move(tx))) {
        std::printf("  the mixed source did not start\n");
        return 0.0;
    }
    // Stopping waits for each replay to end, then the final mix goes out.
    source->stop();
    const double handlers = mic_source->handler_work() + system_source->handler_work();
    const double pacing = mic_source->thread_total() + system_source->thread_total() - handlers;
    source.reset();
    consumer.join();
    const double spent = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - start - pacing;
    std::printf(
        "  %.1f KiB written; device callback work %.1f ms; the replay's own sleeping and waking, "
        "left out: %.1f ms\n",
        static_cast<double>(std::filesystem::file_size(folder.path() / final_audio_name)) / 1024.0,
        handlers * 1e3, pacing * 1e3);
    return spent;
}

// The CPU time of encoding the mixed buffers into a recording's file with its journal, finishing it and
// giving it its final name.
double encoder_and_file(const std::vector<SampleBuffer>& mixed) {
    testing::TempDir folder;
    auto [tx, rx] = make_channel<SampleBuffer>(mixed.size() + 1);
    for (const auto& buffer : mixed) {
        (void)tx.try_send(buffer);
    }
    tx.reset();
    const double start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    auto encoder = encoder::aac_writer_open(folder.path() / partial_audio_name, 48000, 1);
    if (!encoder || !(*encoder)->keep_journal(records::RecordingType::meeting) ||
        !encoder_thread(std::move(rx), std::move(*encoder), folder.path(), records::RecordingType::meeting,
                        48000)) {
        std::printf("  cannot write into %s\n", folder.path().c_str());
        return 0.0;
    }
    return cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
}

std::uint64_t heap_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// `minutes` of a recording's writer, at least five: its heap every five minutes.
void writer_memory(int minutes) {
    const auto second = stereo_tone<float>(kSystemRate, 440.0, 1.0);
    std::vector<SampleBuffer> buffers;
    for (std::size_t i = 0; i < kBuffersPerSecond; ++i) {
        buffers.push_back(to_mono_buffer(platform::SampleData(std::span<const float>(second[i])), 2));
    }
    for (const bool journaled : {false, true}) {
        testing::TempDir folder;
        const std::uint64_t before = heap_in_use();
        auto writer = encoder::AacM4aWriter::open(folder.path() / partial_audio_name, 48000);
        if (!writer || (journaled && !(*writer)->keep_journal(records::RecordingType::meeting))) {
            std::printf("  cannot write into %s\n", folder.path().c_str());
            return;
        }
        std::printf("writer's heap %s, KiB at 0, 5, ... %d min:", journaled ? "with its journal" : "without",
                    minutes);
        std::uint64_t at_five = 0;
        for (int minute = 0; minute <= minutes; ++minute) {
            if (minute % 5 == 0) {
                const std::uint64_t held = heap_in_use() - before;
                at_five = minute == 5 ? held : at_five;
                std::printf(" %.1f", static_cast<double>(held) / 1024.0);
            }
            for (int s = 0; minute < minutes && s < 60; ++s) {
                for (const auto& buffer : buffers) {
                    (void)(*writer)->push(buffer);
                }
            }
        }
        const double growth =
            static_cast<double>(heap_in_use() - before - at_five) / 1024.0 / std::max(1, minutes - 5);
        (void)(*writer)->finish();
        std::printf("; %+.2f KiB a minute after the fifth (target 0)\n", growth);
    }
}

// The CPU time of writing an hour of access units (about 170 bytes, 46.875 a second), with the journal
// or without; the journal's size goes to `journal_bytes`. A brief run writes fewer and scales them up.
double hour_of_units(const std::filesystem::path& folder, bool journaled, std::uintmax_t& journal_bytes) {
    const auto units = static_cast<std::size_t>(kJournalSeconds * 48000 / 1024);
    constexpr std::size_t units_per_record = 94;  // two seconds at 48 kHz
    const auto audio_path = folder / (journaled ? "journaled.m4a.partial" : "plain.m4a.partial");
    auto sink = mp4::BufferedFileSink::create(audio_path);
    auto journal = encoder::JournalWriter::create(encoder::journal_path(audio_path),
                                                  {records::RecordingType::meeting, 48000, 28});
    if (!sink || !journal) {
        std::printf("  cannot write into %s\n", folder.c_str());
        return 0.0;
    }
    std::vector<std::uint8_t> unit(200, 0x5A);
    std::vector<std::uint16_t> pending;
    const double start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (std::size_t n = 0; n < units; ++n) {
        const std::size_t size = 150 + n % 41;
        (void)(*sink)->write(std::span(unit).first(size));
        if (journaled) {
            pending.push_back(static_cast<std::uint16_t>(size));
            if (pending.size() == units_per_record) {
                (void)(*sink)->flush();
                (void)journal->append(pending);
                pending.clear();
            }
        }
    }
    (void)(*sink)->flush();
    const double spent = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    const double to_an_hour = 3600.0 / kJournalSeconds;
    journal_bytes = static_cast<std::uintmax_t>(
        static_cast<double>(std::filesystem::file_size(encoder::journal_path(audio_path))) * to_an_hour);
    return spent * to_an_hour;
}

void journal_cost() {
    testing::TempDir folder;
    std::uintmax_t bytes = 0;
    std::uintmax_t ignored = 0;
    const double plain = hour_of_units(folder.path(), false, ignored);
    const double journaled = hour_of_units(folder.path(), true, bytes);
    const double cost = std::max(0.0, journaled - plain);
    std::printf(
        "crash journal: %.1f ms of CPU per hour of audio, %.5f%% of one core (target under 0.1%%); "
        "%.0f KiB per hour (target under 1024 KiB)\n",
        cost * 1e3, 100.0 * cost / 3600.0, static_cast<double>(bytes) / 1024.0);
    std::printf("  an hour of units written in %.1f ms of CPU without the journal, %.1f ms with it\n",
                plain * 1e3, journaled * 1e3);
}

void report(const char* what, double spent) {
    std::printf("%s: %.1f ms of CPU per minute of audio, %.4f%% of one core\n", what,
                spent * 1e3 * 60.0 / kSeconds, 100.0 * spent / kSeconds);
}

}  // namespace

int main() {
    // Set, one round of each and a short recording's writer as well.
    const bool smoke = smoke_run();
    const int rounds = smoke ? 1 : 5;
    const auto mic_device = stereo_tone<std::int16_t>(kMicRate, 440.0, 32767.0);
    const auto system_device = stereo_tone<float>(kSystemRate, 660.0, 1.0);
    std::vector<SampleBuffer> mic;
    std::vector<SampleBuffer> system;
    for (const auto& buffer : mic_device) {
        mic.push_back(to_mono_buffer(platform::SampleData(std::span<const std::int16_t>(buffer)), 2));
    }
    for (const auto& buffer : system_device) {
        system.push_back(to_mono_buffer(platform::SampleData(std::span<const float>(buffer)), 2));
    }

    std::vector<SampleBuffer> mixed;
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        best = std::min(best, one_thread(mic, system, mixed));
    }
    report("mixer, resamplers and level meter, one thread (best of 5)", best);
    double encoding = 1e9;
    for (int round = 0; round < rounds; ++round) {
        encoding = std::min(encoding, encoder_and_file(mixed));
    }
    report("encoder and file writer with its journal, one thread (best of 5)", encoding);
    report("  the two together (target under 1% of one core for the whole path)", best + encoding);

    report("mixed source with device conversion, channels, threads, the encoder and the file writer",
           through_the_mixed_source(mic_device, system_device));
    writer_memory(smoke ? 5 : 30);
    journal_cost();
    return 0;
}
