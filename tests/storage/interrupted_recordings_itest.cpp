#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/capture_session.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "fakes/fake_audio_source.hpp"
#include "storage/interrupted_recordings.hpp"
#include "support/ffprobe.hpp"
#include "support/m4a_files.hpp"
#include "support/run_program.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"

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

TEST(InterruptedRecording, AKilledRecordingIsCompletedUpToItsLastSeconds) {
    if (!testing::program_available("ffprobe") || !testing::program_available("ffmpeg")) {
        GTEST_SKIP() << "ffprobe and ffmpeg are needed (scripts/setup installs them)";
    }
    testing::TempDir root;
    const fs::path folder = root / "Project" / "20250101-0930";
    fs::create_directories(folder);
    void* page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* shared = new (page) Shared();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        record_until_killed(folder, *shared);
    }
    // About four and a half seconds of audio, then the kill.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (shared->pushed.load() < 48000 * 9 / 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording child ended by itself";
    const double captured_s = static_cast<double>(shared->pushed.load()) / 48000.0;
    ::munmap(page, sizeof(Shared));
    ASSERT_GE(captured_s, 4.0);
    ASSERT_TRUE(fs::exists(folder / "audio.m4a.partial"));
    ASSERT_TRUE(fs::exists(audio::encoder::journal_path(folder / "audio.m4a.partial")));
    ASSERT_FALSE(fs::exists(folder / "audio.m4a"));

    const auto recovered = recover_interrupted_recording(folder);
    ASSERT_TRUE(recovered);
    ASSERT_EQ(recovered->state, InterruptedState::completed);
    const fs::path audio_file = folder / "audio.m4a";
    EXPECT_EQ(testing::recording_format_problems(testing::file_bytes(audio_file), 48000),
              std::vector<std::string>{});
    const auto probe = testing::ffprobe(audio_file);
    ASSERT_TRUE(probe.is_object()) << "ffprobe could not read the file";
    EXPECT_EQ(testing::ffmpeg_decode_errors(audio_file), "");
    const double duration_s = std::stod(probe["streams"][0]["duration"].get<std::string>());
    EXPECT_NEAR(duration_s, captured_s, 3.0);
    EXPECT_GT(duration_s, 1.0);
}

}  // namespace
}  // namespace quorvale::storage
