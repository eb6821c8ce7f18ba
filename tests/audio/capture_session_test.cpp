/*
 * Runs whole recordings from a fake audio source through the real AAC writer into a temporary
 * folder. begin_capture fills the slot and opens a partial file with a journal beside it;
 * end_capture empties the slot, has the queued samples encoded and gives the file its final name.
 * Tests push samples through a control object shared with the source, since the source itself is
 * moved into the session. The failure cases check which files stay on disk and which error is
 * answered.
 */
#include "audio/capture_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "audio/decode.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "audio/mixed_source.hpp"
#include "fakes/fake_audio_source.hpp"
#include "support/journaled_units.hpp"
#include "support/m4a_files.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;
using namespace std::chrono_literals;

// Polls up to 500 times with 10 ms between, so it gives up after about five seconds. The condition
// is checked once more after the last sleep.
bool wait_for(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

class CaptureSessionTest : public ::testing::Test {
protected:
    // Each call replaces control_, so a test with two sources must copy the first control before
    // it makes the second.
    std::unique_ptr<testing::FakeAudioSource> fake_source(std::uint32_t rate = 48000) {
        auto source = std::make_unique<testing::FakeAudioSource>(rate);
        control_ = source->control();
        return source;
    }

    // The source is moved in, so the caller has lost it even when the start is refused.
    base::Status begin(std::unique_ptr<AudioSource> source, CaptureEndedCallback on_ended = {},
                       encoder::EncoderFactory factory = encoder::aac_writer_open) {
        return begin_capture(slot_, folder(), "Project", records::RecordingType::brainstorm,
                             std::move(source), factory, std::move(on_ended));
    }

    std::filesystem::path folder() const { return dir_ / "20250101-0930"; }
    std::filesystem::path partial() const { return folder() / "audio.m4a.partial"; }
    std::filesystem::path final_file() const { return folder() / "audio.m4a"; }

    void SetUp() override { std::filesystem::create_directory(folder()); }

    // Members are destroyed in reverse order, so a session left in the slot by a failed test goes
    // before the directory it writes to.
    testing::TempDir dir_;
    RecordingSlot slot_;
    std::shared_ptr<testing::FakeSourceControl> control_;
};

TEST_F(CaptureSessionTest, FullCaptureWritesARecordingThatSoundsLikeItsInput) {
    auto mic = fake_source();
    auto mic_control = control_;
    ASSERT_TRUE(begin(mixed_source_new(std::move(mic), nullptr, 9600, 4800)));
    EXPECT_TRUE(std::filesystem::exists(partial()));
    const auto input = testing::sine(440, 0.5, 48000, 10 * 48000);
    testing::push_all(*mic_control, input);

    auto ended = end_capture(slot_);
    ASSERT_TRUE(ended) << ended.error().text_form();
    EXPECT_EQ(*ended, final_file());
    EXPECT_FALSE(std::filesystem::exists(partial()));
    EXPECT_FALSE(slot_);

    auto decoded = decode_m4a_to_pcm16k(testing::file_bytes(final_file()));
    ASSERT_TRUE(decoded);
    // Ten seconds at 16 kHz are 160000 samples. The codec may add up to 4096 samples of padding
    // but must not cut any sound off.
    EXPECT_GE(decoded->size(), 10U * 16000U);
    EXPECT_LE(decoded->size(), 10U * 16000U + 4 * 1024U);
    const auto expected = testing::sine(440, 0.5, 16000, 10 * 16000);
    // The codec delays the sound and changes its samples a little, so the two are lined up first
    // and then compared by correlation instead of value by value.
    const auto aligned = testing::best_alignment(expected, *decoded, 2000, 2000);
    EXPECT_GT(aligned.correlation, 0.97);
}

TEST_F(CaptureSessionTest, OneRecordingAtATime) {
    ASSERT_TRUE(begin(fake_source()));
    auto running = control_;
    auto second = fake_source();
    auto second_control = control_;
    const auto refused = begin(std::move(second));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError(AppError::Kind::AlreadyRecording));
    // The refusal must come before the second source is started, and the running one must keep its
    // sink.
    EXPECT_EQ(second_control->starts(), 0);
    EXPECT_TRUE(running->has_sink());

    EXPECT_TRUE(end_capture(slot_));
    EXPECT_EQ(end_capture(slot_).error(), AppError(AppError::Kind::NotRecording));
}

TEST_F(CaptureSessionTest, FailedStartsLeaveNoFileAndAnEmptySlot) {
    // The partial file has to be gone after a source that refuses to start, and the slot must be
    // free for the next attempt.
    auto source = fake_source();
    control_->fail_start_with(AppError(AppError::Kind::MicUnavailable, "cannot start the microphone"));
    EXPECT_EQ(begin(std::move(source)).error(),
              AppError(AppError::Kind::MicUnavailable, "cannot start the microphone"));
    EXPECT_FALSE(std::filesystem::exists(partial()));
    EXPECT_FALSE(slot_);

    // The encoder turns this rate down before the source is started, hence zero starts: no
    // microphone is opened for a recording that cannot be written.
    auto odd_rate = fake_source(50000);
    auto odd_control = control_;
    EXPECT_EQ(begin(std::move(odd_rate)).error(),
              AppError(AppError::Kind::Encoder, "unsupported sample rate 50000"));
    EXPECT_EQ(odd_control->starts(), 0);
    EXPECT_FALSE(std::filesystem::exists(partial()));
    EXPECT_FALSE(slot_);
}

// No sample is pushed here, and the session must still finish with a proper file and not an error.
TEST_F(CaptureSessionTest, StoppingAtOnceStillGivesAFile) {
    ASSERT_TRUE(begin(fake_source()));
    ASSERT_TRUE(end_capture(slot_));
    // The two silent blocks and the codec's priming unit.
    EXPECT_EQ(testing::access_units_of(testing::file_bytes(final_file())).size(), 3U);
}

// Stopping must not drop what still waits in the queue. Sixty buffers of 1024 samples fill sixty
// AAC units, and the other three are those a recording without any samples has, which makes 63.
TEST_F(CaptureSessionTest, BuffersQueuedWhenTheSourceStopsAreEncoded) {
    ASSERT_TRUE(begin(fake_source()));
    const std::vector<float> samples(60 * 1024, 0.25F);
    testing::push_all(*control_, samples, 1024);
    ASSERT_TRUE(end_capture(slot_));
    EXPECT_EQ(testing::access_units_of(testing::file_bytes(final_file())).size(), 63U);
}

// A sound server may take seconds to send the first samples: meanwhile the recording's start is on the
// disk as silence, and the samples follow it once they come.
TEST_F(CaptureSessionTest, ASourceSilentAtFirstHasItsWaitWrittenBeforeItsSamples) {
    ASSERT_TRUE(begin(fake_source()));
    // The limit is scaled for slow machines; the loop leaves as soon as the journal holds its
    // first unit.
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
    while (testing::journaled_units(partial()) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // Checked before any sample is pushed, so the units found can come from nothing but the
    // waiting time.
    ASSERT_GT(testing::journaled_units(partial()), 0u)
        << "nothing reached the journal while the source sent nothing";
    testing::push_all(*control_, testing::sine(440, 0.5, 48000, 48000));
    ASSERT_TRUE(end_capture(slot_));

    const auto decoded = decode_m4a_to_pcm16k(testing::file_bytes(final_file()));
    ASSERT_TRUE(decoded);
    // One second of tone is 16000 samples at 16 kHz, and 0.3 s of silence before it is another
    // 4800.
    ASSERT_GT(decoded->size(), 16000u + 4800u);
    // Half of the tone's amplitude of 0.5 marks its start, which keeps faint codec noise in the
    // silence from being taken for it.
    const auto loud = std::ranges::find_if(*decoded, [](float x) { return std::fabs(x) > 0.25f; });
    const auto silence = static_cast<std::size_t>(loud - decoded->begin());
    // A little under the 4800 samples of 0.3 s, to leave room for where the tone is first found
    // loud.
    EXPECT_GE(silence, 4500u) << "the 0.3 s waited for the source";
    const auto expected = testing::sine(440, 0.5, 16000, 16000);
    const std::vector<float> tone(decoded->begin() + static_cast<std::ptrdiff_t>(silence), decoded->end());
    EXPECT_GT(testing::best_alignment(expected, tone, 2000, 2000).correlation, 0.9);
}

TEST_F(CaptureSessionTest, ASourceThatEndsOnItsOwnRunsTheCallbackOnce) {
    std::atomic<int> calls = 0;
    ASSERT_TRUE(begin(fake_source(), [&calls] { ++calls; }));
    testing::push_all(*control_, std::vector<float>(4800, 0.1F));
    control_->end();
    // The callback does not come within end() for certain, so the test waits for it, and the
    // counter is atomic.
    ASSERT_TRUE(wait_for([&] { return calls.load() == 1; }));
    // The file is complete before anyone ends the session.
    EXPECT_TRUE(std::filesystem::exists(final_file()));
    // The slot stays taken after the source has ended, until end_capture collects the path. That
    // collecting must not run the callback a second time.
    EXPECT_TRUE(recording_status_snapshot(slot_).recording);
    EXPECT_EQ(end_capture(slot_), final_file());
    EXPECT_EQ(calls.load(), 1);
}

// The callback tells of ends nobody asked for, so whoever calls end_capture gets the outcome from
// its return value alone.
TEST_F(CaptureSessionTest, AnAskedForEndRunsNoCallback) {
    std::atomic<int> calls = 0;
    ASSERT_TRUE(begin(fake_source(), [&calls] { ++calls; }));
    ASSERT_TRUE(end_capture(slot_));
    EXPECT_EQ(calls.load(), 0);
}

// An encoder whose pushes start failing after a number of good ones, as a disk that fills up. Its finish
// either completes the real file or fails as told, leaving it unfinished.
class FailingEncoder final : public encoder::AudioEncoder {
public:
    FailingEncoder(std::unique_ptr<encoder::AudioEncoder> inner, int good_pushes,
                   std::optional<AppError> finish_failure)
        : inner_(std::move(inner)), good_pushes_(good_pushes), finish_failure_(std::move(finish_failure)) {}

    base::Status push(std::span<const float> samples) override {
        // The count is compared before it is lowered: with 100 good pushes the 100th still sees 1
        // and passes, the 101st sees 0 and fails, and later ones fail too. A failing push does not
        // reach the real encoder.
        if (good_pushes_-- <= 0) {
            return base::fail(AppError::Kind::Encoder, "AAC encoder failed: mux sample");
        }
        return inner_->push(samples);
    }
    base::Status keep_journal(records::RecordingType kind) override { return inner_->keep_journal(kind); }
    base::Result<std::uint64_t> finish() override {
        if (finish_failure_) {
            // The real writer is destroyed without being finished, which leaves the file
            // incomplete on disk. No push may follow, since the pointer is now empty.
            inner_.reset();
            return base::fail(*finish_failure_);
        }
        return inner_->finish();
    }

private:
    std::unique_ptr<encoder::AudioEncoder> inner_;
    int good_pushes_;
    std::optional<AppError> finish_failure_;
};

const AppError mux_end_failed(AppError::Kind::Encoder, "AAC encoder failed: mux end");

encoder::EncoderFactory failing_factory(int good_pushes, std::optional<AppError> finish_failure) {
    // The values are captured by copy, so the factory can outlive this call and each encoder it
    // makes starts with a full count.
    return [=](const std::filesystem::path& path, std::uint32_t rate,
               std::uint16_t channels) -> base::Result<std::unique_ptr<encoder::AudioEncoder>> {
        auto inner = encoder::aac_writer_open(path, rate, channels);
        if (!inner) {
            return std::unexpected(inner.error());
        }
        return std::make_unique<FailingEncoder>(std::move(*inner), good_pushes, finish_failure);
    };
}

TEST_F(CaptureSessionTest, AnEncoderFailureKeepsTheAudioCapturedSoFar) {
    std::atomic<int> calls = 0;
    ASSERT_TRUE(begin(
        fake_source(), [&calls] { ++calls; }, failing_factory(100, std::nullopt)));
    // Two seconds make 200 buffers of 480 samples, of which the encoder takes 100, or 48000
    // samples. The predicate turns true once the callback has run.
    const auto input = testing::sine(440, 0.5, 48000, 2 * 48000);
    testing::push_all(*control_, input, 480,
                      [&calls] { return calls.load() > 0; });  // the 101st buffer fails
    ASSERT_TRUE(wait_for([&] { return calls.load() == 1; }));

    const auto ended = end_capture(slot_);
    ASSERT_FALSE(ended);
    // The caller gets the encoder's error although the file was completed and renamed: the
    // recording is shorter than it should be, and that has to be told.
    EXPECT_EQ(ended.error(), AppError(AppError::Kind::Encoder, "AAC encoder failed: mux sample"));
    EXPECT_FALSE(std::filesystem::exists(partial()));
    ASSERT_TRUE(std::filesystem::exists(final_file()));
    auto decoded = decode_m4a_to_pcm16k(testing::file_bytes(final_file()));
    ASSERT_TRUE(decoded);
    // The hundred good buffers: one second of the input.
    EXPECT_NEAR(static_cast<double>(decoded->size()), 16000.0, 4 * 1024.0);
}

TEST_F(CaptureSessionTest, AFileThatCannotBeCompletedStaysPartial) {
    std::atomic<int> calls = 0;
    ASSERT_TRUE(begin(
        fake_source(), [&calls] { ++calls; }, failing_factory(100, mux_end_failed)));
    testing::push_all(*control_, testing::sine(440, 0.5, 48000, 2 * 48000), 480,
                      [&calls] { return calls.load() > 0; });
    ASSERT_TRUE(wait_for([&] { return calls.load() == 1; }));

    // Two things failed, the push and then the finish. The first is the one answered, as it is
    // what ended the recording.
    EXPECT_EQ(end_capture(slot_).error(),
              AppError(AppError::Kind::Encoder, "AAC encoder failed: mux sample"));
    EXPECT_FALSE(std::filesystem::exists(final_file()));
    ASSERT_TRUE(std::filesystem::exists(partial()));
    // About a second of encoded audio is on disk, without its movie box.
    EXPECT_GT(std::filesystem::file_size(partial()), 4000U);
}

TEST_F(CaptureSessionTest, ADiskThatFillsOnlyAsTheFileIsCompletedSaysTheRecordingStoppedAndWasKept) {
    // With the largest int as the count no push fails here, so the full disk shows up in finish
    // alone.
    ASSERT_TRUE(begin(fake_source(), {},
                      failing_factory(std::numeric_limits<int>::max(),
                                      base::app_error_from_io(base::IoErrorKind::StorageFull))));
    testing::push_all(*control_, testing::sine(440, 0.5, 48000, 2 * 48000));
    const auto ended = end_capture(slot_);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().kind(), AppError::Kind::Io);
    // Just the start and the end of the message are compared, because the time between them
    // depends on the run.
    EXPECT_TRUE(ended.error().message().starts_with("The disk is full: the recording stopped at ") &&
                ended.error().message().ends_with(" s and was kept"))
        << ended.error().text_form();
    // Kept for the recovery once there is room.
    EXPECT_TRUE(std::filesystem::exists(partial()));
    EXPECT_TRUE(std::filesystem::exists(encoder::journal_path(partial())));
}

TEST_F(CaptureSessionTest, AFailedRenameKeepsTheFinishedPartialFile) {
    // A directory that is not empty holds the final name, so renaming the file onto it must fail.
    // The encoder has finished by then, which is why the partial file can still be decoded.
    std::filesystem::create_directory(final_file());
    testing::write_file(final_file() / "in the way", "x");
    ASSERT_TRUE(begin(fake_source()));
    testing::push_all(*control_, testing::sine(440, 0.5, 48000, 48000));
    const auto ended = end_capture(slot_);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().kind(), AppError::Kind::Io);
    ASSERT_TRUE(std::filesystem::exists(partial()));
    EXPECT_TRUE(decode_m4a_to_pcm16k(testing::file_bytes(partial())));
}

TEST_F(CaptureSessionTest, TheJournalIsHeldWhileTheRecordingRunsAndGoesAtItsEnd) {
    const auto journal = encoder::journal_path(partial());
    auto source = fake_source();
    // A start that fails must take its journal away as well, or a recording that never ran would
    // seem to need recovery.
    control_->fail_start_with(AppError(AppError::Kind::MicUnavailable, "cannot start the microphone"));
    ASSERT_FALSE(begin(std::move(source)));
    EXPECT_FALSE(std::filesystem::exists(journal));

    ASSERT_TRUE(begin(fake_source()));
    testing::push_all(*control_, testing::sine(440, 0.5, 48000, 3 * 48000));
    ASSERT_TRUE(wait_for([&] {
        // The journal may be read while it is still being written, so a failed parse counts as not
        // yet there and is tried again.
        const auto read = encoder::parse_journal(testing::file_bytes(journal));
        return read && !read->unit_sizes.empty();
    }));
    EXPECT_EQ(encoder::parse_journal(testing::file_bytes(journal))->header.kind,
              records::RecordingType::brainstorm);
    // Two answers in one: the outer says that asking went without error, the inner is empty
    // because the running recording holds the journal.
    auto locked = encoder::lock_idle_journal(journal);
    ASSERT_TRUE(locked);
    EXPECT_FALSE(*locked);

    ASSERT_TRUE(end_capture(slot_));
    EXPECT_TRUE(std::filesystem::exists(final_file()));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_FALSE(std::filesystem::exists(partial()));
}

TEST_F(CaptureSessionTest, StatusReportsTheRunningRecording) {
    EXPECT_EQ(recording_status_snapshot(slot_), RecordingSnapshot{});
    ASSERT_TRUE(begin(fake_source()));
    // A given time makes the result independent of the clock. The 999 µs on top show that the
    // elapsed time is cut down to whole milliseconds: 1500, not 1501.
    const auto now = slot_->started + 1500ms + 999us;
    const auto status = recording_status_snapshot(slot_, now);
    EXPECT_TRUE(status.recording);
    EXPECT_EQ(status.project, "Project");
    EXPECT_EQ(status.kind, records::RecordingType::brainstorm);
    // Just the folder's name is reported, not its full path.
    EXPECT_EQ(status.dir, "20250101-0930");
    EXPECT_EQ(status.elapsed_ms, 1500U);
    EXPECT_EQ(status.capture, Capture::mic_only);
    ASSERT_TRUE(end_capture(slot_));
    EXPECT_EQ(recording_status_snapshot(slot_), RecordingSnapshot{});
}

}  // namespace
}  // namespace quorvale::audio
