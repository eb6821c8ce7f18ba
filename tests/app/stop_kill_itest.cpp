// The program killed just after a recording's stop closed its audio, before the stop went on to queue the
// pipeline: the recording is not left as one that never ended.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "app/library_operations.hpp"
#include "app/recording_fixture.hpp"
#include "storage/interrupted_recordings.hpp"
#include "storage/m4a_duration.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Passes everything on; the status that follows the stop (sent once the capture has closed and renamed
// its file, before the pipeline is queued) tells the test and holds the stop there until the kill.
class HoldAfterStop final : public records::EventSink {
public:
    HoldAfterStop(std::shared_ptr<records::EventSink> inner, int tell)
        : inner_(std::move(inner)), tell_(tell) {}

    void recording_status(const records::RecordingStatus& status,
                          const records::Settings& settings) override {
        inner_->recording_status(status, settings);
        if (status.recording) {
            started_ = true;
        } else if (started_) {
            (void)!::write(tell_, "s", 1);
            for (;;) {
                ::pause();
            }
        }
    }
    void app_error(const base::AppError& error) override { inner_->app_error(error); }
    void pipeline_status(const records::PipelineStatus& status) override { inner_->pipeline_status(status); }
    void whisper_download(const records::WhisperDownloadEvent& event) override {
        inner_->whisper_download(event);
    }
    void writer_download(const records::WhisperDownloadEvent& event) override {
        inner_->writer_download(event);
    }
    void recording_level(const records::RecordingLevel& level) override { inner_->recording_level(level); }

private:
    std::shared_ptr<records::EventSink> inner_;
    int tell_;
    bool started_ = false;
};

using StopKill = testing::RecordingFixture;

TEST_F(StopKill, ARecordingWhoseProgramIsKilledAfterItsStopIsShownInterruptedWithRetry) {
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(told[0]);
        auto core = make_recording_core([&](AppCoreParts& parts) {
            parts.events = std::make_shared<HoldAfterStop>(parts.events, told[1]);
        });
        if (core->start_recording()) {
            speak();
            (void)core->stop_recording();
        }
        ::_exit(1);
    }
    ::close(told[1]);
    pollfd wait{told[0], POLLIN, 0};
    const int ready =
        ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(testing::scaled(20s)).count()));
    ::kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ::close(told[0]);
    ASSERT_EQ(ready, 1) << "the stop never got past closing the audio";

    const fs::path folder = inbox() / "20250301-0900";
    const auto times = storage::m4a_duration(folder / "audio.m4a");
    ASSERT_TRUE(times && times->duration_ms > 0);
    // The next start: what it recovers, then the library as the main window lists it.
    (void)storage::recover_library_recordings(root());
    auto core = make_recording_core();
    const auto entries = list_recordings(*core, "Inbox");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    const records::RecordingEntry& entry = entries->front();
    EXPECT_EQ(entry.stage, records::PipelineStage::failed);
    EXPECT_EQ(entry.errorCode, "pipeline_interrupted");
    EXPECT_EQ(entry.kind, records::RecordingType::meeting);
    EXPECT_FALSE(fs::exists(folder / "audio.m4a.partial.sizes"));
}

}  // namespace
}  // namespace quorvale::app
