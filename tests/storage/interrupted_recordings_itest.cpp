#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "audio/capture_session.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "fakes/fake_audio_source.hpp"
#include "storage/interrupted_recordings.hpp"
#include "storage/pipeline_state.hpp"
#include "support/ffprobe.hpp"
#include "support/m4a_files.hpp"
#include "support/run_program.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the recording child has handed its source so far, in a page it shares with the test.
struct Shared {
    std::atomic<std::uint64_t> pushed{0};
};

// The child: a recording through the real capture session and encoder, fed in real time by a fake
// source, until it is killed. It never returns.
[[noreturn]] void record_until_killed(const fs::path& folder, Shared& shared) {
    audio::RecordingSlot slot;
    auto source = std::make_unique<testing::FakeAudioSource>(48000);
    auto control = source->control();
    if (!audio::begin_capture(slot, folder, "Project", records::RecordingType::meeting, std::move(source),
                              audio::encoder::aac_writer_open)) {
        ::_exit(2);
    }
    const auto tone = testing::sine(440, 0.5, 48000, 48000);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t buffer = 0;; ++buffer) {
        // Buffers of 10 ms, each at its time.
        std::this_thread::sleep_until(start + buffer * 10ms);
        const std::size_t at = (buffer % 100) * 480;
        if (control->push(audio::SampleBuffer(tone.begin() + at, tone.begin() + at + 480))) {
            shared.pushed.fetch_add(480);
        }
    }
}

// The most a kill may cost: the two seconds between journal records, the audio the full sample channel
// (64 buffers of 10 ms) still held, and the codec's delay.
constexpr double most_lost_s = 2.0 + 0.64 + 0.1;

struct Kill {
    double captured_s = 0;
    std::optional<InterruptedRecording> recovered;
    double recovered_s = 0;
};

// A recording child killed once `seconds` of audio were handed to its source, then recovered.
Kill kill_after(const fs::path& folder, double seconds) {
    Kill kill;
    fs::create_directories(folder);
    void* page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(page, MAP_FAILED);
    if (page == MAP_FAILED) {
        return kill;
    }
    auto* shared = new (page) Shared();
    const pid_t child = ::fork();
    if (child == 0) {
        record_until_killed(folder, *shared);
    }
    EXPECT_GE(child, 0);
    const auto samples = static_cast<std::uint64_t>(seconds * 48000);
    const auto deadline =
        std::chrono::steady_clock::now() + testing::scaled(60s + std::chrono::duration<double>(seconds * 4));
    while (shared->pushed.load() < samples && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the recording child ended by itself";
    kill.captured_s = static_cast<double>(shared->pushed.load()) / 48000.0;
    ::munmap(page, sizeof(Shared));
    EXPECT_FALSE(fs::exists(folder / "audio.m4a"));

    kill.recovered = recover_interrupted_recording(folder);
    if (kill.recovered && kill.recovered->state == InterruptedState::completed) {
        const auto probe = testing::ffprobe(folder / "audio.m4a");
        EXPECT_TRUE(probe.is_object()) << "ffprobe could not read the file";
        if (probe.is_object()) {
            kill.recovered_s = std::stod(probe["streams"][0]["duration"].get<std::string>());
        }
    }
    std::cout << "killed after " << kill.captured_s
              << " s of audio: " << (kill.recovered ? kill.recovered_s : -1.0) << " s recovered\n";
    return kill;
}

// A kill leaves either a playable file of all but the last seconds, or, when no audio had been saved, a
// recording shown as failed for that reason: never a file of fewer samples than the disk held.
void expect_recovered(const fs::path& folder, const Kill& kill) {
    ASSERT_TRUE(kill.recovered);
    const auto state = read_pipeline_state(folder);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->stage, records::PipelineStage::failed);
    if (kill.recovered->state == InterruptedState::nothing_recoverable) {
        EXPECT_EQ(state->errorCode, "audio_invalid");
        EXPECT_LT(kill.captured_s, most_lost_s);
        return;
    }
    ASSERT_EQ(kill.recovered->state, InterruptedState::completed);
    EXPECT_EQ(state->errorCode, "pipeline_interrupted");
    const fs::path audio_file = folder / "audio.m4a";
    EXPECT_GE(kill.recovered->units, 1U);
    EXPECT_EQ(testing::recording_format_problems(testing::file_bytes(audio_file), 48000),
              std::vector<std::string>{});
    EXPECT_EQ(testing::ffmpeg_decode_errors(audio_file), "");
    EXPECT_GT(kill.recovered_s, 0.0);
    EXPECT_LE(kill.recovered_s, kill.captured_s + 0.1);
    EXPECT_GE(kill.recovered_s, kill.captured_s - most_lost_s);
    EXPECT_FALSE(fs::exists(folder / "audio.m4a.partial"));
    EXPECT_FALSE(fs::exists(audio::encoder::journal_path(folder / "audio.m4a.partial")));
}

bool can_probe() {
    return testing::program_available("ffprobe") && testing::program_available("ffmpeg");
}

TEST(InterruptedRecording, ARecordingKilledInItsFirstSecondsKeepsWhatReachedTheDisk) {
    if (!can_probe()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are needed (scripts/setup installs them)";
    }
    testing::TempDir root;
    for (const double seconds : {0.5, 1.0, 1.5, 3.0, 4.5}) {
        SCOPED_TRACE(seconds);
        const fs::path folder =
            root / "Project" / fmt::format("20250101-09{:02}", static_cast<int>(seconds * 10));
        const Kill kill = kill_after(folder, seconds);
        ASSERT_GE(kill.captured_s, seconds);
        expect_recovered(folder, kill);
    }
}

TEST(InterruptedRecording, ARecordingKilledAfterHalfAMinuteLosesOnlyItsLastSeconds) {
    if (!can_probe()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are needed (scripts/setup installs them)";
    }
    testing::TempDir root;
    const fs::path folder = root / "Project" / "20250101-0930";
    const Kill kill = kill_after(folder, 30.0);
    ASSERT_GE(kill.captured_s, 30.0);
    expect_recovered(folder, kill);
    EXPECT_EQ(kill.recovered->state, InterruptedState::completed);
}

}  // namespace
}  // namespace quorvale::storage
