/*
 * Sets two starters, one stopper and two retriers loose on a single core, then checks that the
 * folders on disk match the starts that succeeded. The starters make a fixed number of attempts,
 * and their countdown ends the stopper and retrier loops. Refusals are normal while the threads
 * collide, so each answer is held against a short list of allowed kinds and the rest are counted.
 * The final look at the disk waits until the threads have ended and the pipeline jobs are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>

#include "app/recording_fixture.hpp"
#include "storage/m4a_duration.hpp"
#include "storage/recording_folders.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using base::AppError;
using namespace std::chrono_literals;

// Starts, stops, quick starts and retries from several threads for a bounded time, over real pipeline jobs
// (which fail at once here, for want of a transcriber) and the real encoder.
class RecordingStressTest : public testing::RecordingFixture {
protected:
    // The spawner is swapped before the core is made, because make_recording_core hands `jobs` to
    // the parts; a later swap would leave the core on the held spawner. The prefill is written
    // without a lock, so it has to be set before the threads open sources.
    void SetUp() override {
        jobs = running_jobs;
        // Every recording has audio, however soon it is stopped.
        mics.prefill = 8;
        core = make_recording_core();
    }

    // Every recording folder of the library.
    std::vector<fs::path> recordings() const {
        std::vector<fs::path> found;
        for (const char* project : {"Inbox", "Other"}) {
            const auto listed = storage::list_recording_folders(root() / project);
            EXPECT_TRUE(listed);
            // A failed listing fails the expectation and then counts as an empty one, so the other
            // project is still listed.
            for (const auto& each : listed ? *listed : std::vector<storage::RecordingFolder>{}) {
                found.push_back(each.path);
            }
        }
        return found;
    }

    std::shared_ptr<testing::JoinableJobSpawner> running_jobs =
        std::make_shared<testing::JoinableJobSpawner>();
    std::shared_ptr<AppCore> core;
};

TEST_F(RecordingStressTest, EveryRecordingMadeUnderContentionIsCompleteOnDisk) {
    // The starters make all their attempts however slow the machine; the others run until they are done.
    std::atomic<int> starters_left{2};
    std::atomic<int> started{0};
    std::atomic<int> unexpected{0};
    auto expect_among = [&](const base::Status& status, std::initializer_list<AppError::Kind> allowed) {
        if (status) {
            return;
        }
        if (std::ranges::find(allowed, status.error().kind()) == allowed.end()) {
            std::fprintf(stderr, "unexpected answer: %s\n", status.error().text_form().c_str());
            ++unexpected;
        }
    };
    auto status_of = [](const auto& result) -> base::Status {
        if (!result) {
            return base::fail(result.error());
        }
        return {};
    };

    // A minute holds 99 recordings of one project; the two starters together stay below that however fast
    // the machine is and wherever the minute turns.
    constexpr int starts_per_starter = 30;
    // A starter may find the other's recording running, or its own already stopped by another
    // thread, so both refusals are allowed. The fixed seeds repeat the same series of pauses, 0 to
    // 14 ms, in each run.
    auto starter = [&](bool quick) {
        std::mt19937 random(quick ? 7 : 11);
        for (int attempt = 0; attempt < starts_per_starter; ++attempt) {
            auto begun = quick ? core->start_recording_in("Other", records::RecordingType::brainstorm)
                               : core->start_recording();
            started += begun ? 1 : 0;
            expect_among(status_of(begun), {AppError::Kind::AlreadyRecording});
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
            expect_among(status_of(core->stop_recording()), {AppError::Kind::NotRecording});
        }
        --starters_left;
    };
    auto stopper = [&] {
        while (starters_left.load() > 0) {
            expect_among(status_of(core->stop_recording()), {AppError::Kind::NotRecording});
            (void)core->is_busy();
            (void)core->recording_status();
            std::this_thread::sleep_for(3ms);
        }
    };
    auto retrier = [&] {
        while (starters_left.load() > 0) {
            for (const fs::path& folder : recordings()) {
                auto job = core->check_recording_files(folder.parent_path().filename().string(),
                                                       folder.filename().string(), false);
                // A refused check skips the queue, and its own error is judged by the same list.
                base::Status queued = job ? core->queue_pipeline(std::move(*job), false) : status_of(job);
                expect_among(queued,
                             {AppError::Kind::AlreadyRecording, AppError::Kind::PipelineBusy,
                              AppError::Kind::PipelineStateMissing, AppError::Kind::RecordingNotFound});
            }
            std::this_thread::sleep_for(2ms);
        }
    };

    // The jthreads join when the vector goes at the end of the lambda, so the future becomes ready
    // only once all five threads have returned.
    auto all = std::async(std::launch::async, [&] {
        std::vector<std::jthread> threads;
        threads.emplace_back(starter, false);
        threads.emplace_back(starter, true);
        threads.emplace_back(stopper);
        threads.emplace_back(retrier);
        threads.emplace_back(retrier);
    });
    // A failed assertion would not do here: leaving the test destroys the future, which blocks
    // until the stuck threads end. Aborting is what bounds the run.
    if (all.wait_for(testing::scaled(60s)) != std::future_status::ready) {
        std::fputs("the recording threads are stuck: a deadlock\n", stderr);
        std::abort();
    }
    all.get();
    (void)core->stop_recording();
    running_jobs->join();

    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(started.load(), 4);
    const auto made = recordings();
    // Equal counts mean that a refused start left no folder behind and that two successful starts
    // did not share one.
    EXPECT_EQ(made.size(), static_cast<std::size_t>(started.load()));
    for (const fs::path& folder : made) {
        const auto times = storage::m4a_duration(folder / "audio.m4a");
        EXPECT_TRUE(times && times->duration_ms > 0) << folder;
        EXPECT_FALSE(fs::exists(folder / "audio.m4a.partial")) << folder;
        EXPECT_TRUE(fs::exists(folder / "pipeline.json")) << folder;
    }
    EXPECT_FALSE(core->is_busy());
}

}  // namespace
}  // namespace quorvale::app
