/*
 * Follows a pipeline job from queueing to its end and checks that its folder is released however
 * it ends: finished, thrown out of, dropped unrun or never started. The spawner given to
 * make_core() decides when a job runs: held jobs wait for run_all() or drop_all(), joinable ones
 * run beside the test until join(), and a refusing one fails the start. Where jobs may overlap,
 * WriterGate stops their writers midway so that the test can count them. Queueing also writes a
 * fresh state to disk, which the tests read back before and after the job.
 */
#include "app/pipeline_job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "storage/pipeline_state.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds every writer inside its document until the test opens the gate, counting who is inside.
class WriterGate {
public:
    // The returned function keeps a pointer to this gate, so the gate must outlive the jobs that
    // call it; the tests declare it first and join the jobs before they return.
    testing::ScriptedWriter::Body body() {
        return [this](const std::string&) -> base::Result<std::string> {
            std::unique_lock lock(mutex_);
            ++inside_;
            // `inside_` falls again as writers leave, so the peak is kept apart for a check after
            // the jobs have ended.
            most_inside_ = std::max(most_inside_, inside_);
            // Writers and the test wait on the same condition variable for different things, so
            // all are woken and each tests its own condition.
            changed_.notify_all();
            // Waiting gives up the mutex, which lets a second writer enter and be counted while
            // the first is still here; if the lock were kept, the count could not pass 1.
            changed_.wait(lock, [this] { return open_; });
            --inside_;
            return std::string("# Summary\n");
        };
    }

    // Waits until `count` writers are inside at once, or the limit passes; whether they were.
    bool wait_inside(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // Answers the condition's value: true at once if the count was already reached, false if
        // the limit passed without it.
        return changed_.wait_for(lock, limit, [&] { return inside_ >= count; });
    }

    // The gate does not shut again. A writer that arrives later, such as that of an import job
    // that had to wait, finds it open and passes straight through.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    int most_inside() {
        std::lock_guard lock(mutex_);
        return most_inside_;
    }

private:
    // Guards the two counts and the flag, which the job threads and the test thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    int most_inside_ = 0;
    bool open_ = false;
};

class PipelineJobTest : public testing::CoreFixture {};

TEST_F(PipelineJobTest, AFolderIsQueuedOnceUntilItsJobEnds) {
    auto jobs = std::make_shared<testing::HeldJobSpawner>();
    auto core = make_core(jobs);
    const auto job = recording("Inbox", "20250301-0900");
    const fs::path folder = job.root / job.project / job.folder;

    // The flag marks an import job. Import jobs wait for one another, as the tests further down
    // show; with false the job does not join that line.
    ASSERT_TRUE(core->queue_pipeline(job, false));
    EXPECT_TRUE(core->is_queued(folder));
    EXPECT_TRUE(core->is_busy());
    // The job is still held, so this state was written by the queueing itself.
    const auto state = storage::read_pipeline_state(folder);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->stage, records::PipelineStage::transcribing);

    auto again = core->queue_pipeline(job, false);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), "pipeline_busy");
    EXPECT_EQ(jobs->held(), 1U);

    jobs->run_all();
    EXPECT_FALSE(core->is_queued(folder));
    EXPECT_FALSE(core->is_busy());
    EXPECT_EQ(storage::read_pipeline_state(folder)->stage, records::PipelineStage::done);
    // A folder whose last run is done can be queued again; only a job that has not ended stands in
    // the way.
    EXPECT_TRUE(core->queue_pipeline(job, false));
}

TEST_F(PipelineJobTest, QueueingKeepsTheLanguageOfTheEarlierState) {
    auto jobs = std::make_shared<testing::HeldJobSpawner>();
    auto core = make_core(jobs);
    const auto job = recording("Inbox", "20250301-0900");
    const fs::path folder = job.root / job.project / job.folder;
    // Each value here must either survive or give way: "de" is kept, while the kind changes from
    // prompt to meeting and both error fields are cleared.
    records::PipelineState earlier{.version = 1,
                                   .kind = records::RecordingType::prompt,
                                   .stage = records::PipelineStage::failed,
                                   .errorCode = "network_error",
                                   .errorMessage = "offline",
                                   .output = std::nullopt,
                                   .language = "de",
                                   .updatedAt = "2025-03-01T09:00:00",
                                   .errorProvider = std::nullopt};
    ASSERT_TRUE(storage::write_pipeline_state(folder, earlier));

    ASSERT_TRUE(core->queue_pipeline(job, false));
    const auto fresh = storage::read_pipeline_state(folder);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->kind, records::RecordingType::meeting);
    EXPECT_EQ(fresh->language, "de");
    EXPECT_FALSE(fresh->errorCode);
    EXPECT_FALSE(fresh->errorMessage);
}

TEST_F(PipelineJobTest, AThrowingJobFreesItsFolder) {
    auto jobs = std::make_shared<testing::JoinableJobSpawner>();
    // Throws instead of returning an error, so the job is left by an exception and not by the path
    // of an ordinary writer failure.
    auto core = make_core(jobs, [](const std::string&) -> base::Result<std::string> {
        throw std::runtime_error("writer blew up");
    });
    const auto job = recording("Inbox", "20250301-0900");
    const fs::path folder = job.root / job.project / job.folder;

    ASSERT_TRUE(core->queue_pipeline(job, true));
    // The job runs on another thread, so the queue and the log are only settled after the join.
    jobs->join();
    EXPECT_FALSE(core->is_queued(folder));
    EXPECT_NE(log->text.find("ended abnormally: writer blew up"), std::string::npos) << log->text;
    // The import lock was released with it: the next import job runs.
    ASSERT_TRUE(core->queue_pipeline(job, true));
    // If the first job had kept the import lock, the second would wait for it and this join would
    // not return.
    jobs->join();
    EXPECT_FALSE(core->is_queued(folder));
}

TEST_F(PipelineJobTest, AJobDroppedUnrunFreesItsFolder) {
    auto jobs = std::make_shared<testing::HeldJobSpawner>();
    auto core = make_core(jobs);
    const auto job = recording("Inbox", "20250301-0900");
    ASSERT_TRUE(core->queue_pipeline(job, false));
    // The job's body is not entered, so the release of the folder cannot depend on a step inside
    // it.
    jobs->drop_all();
    EXPECT_FALSE(core->is_busy());
}

TEST_F(PipelineJobTest, AJobWhoseStateIsGoneDoesNothing) {
    auto jobs = std::make_shared<testing::HeldJobSpawner>();
    auto core = make_core(jobs);
    const auto job = recording("Inbox", "20250301-0900");
    const fs::path folder = job.root / job.project / job.folder;
    ASSERT_TRUE(core->queue_pipeline(job, false));
    // The shell's states and then the test's own pointer let go of the core before the job runs,
    // so the job must cope with a core that is gone.
    shell->states().clear();
    core.reset();
    jobs->run_all();
    // This is still the state written at queueing: a job that had done its work would have moved
    // the stage on and reported it to the pages.
    EXPECT_EQ(storage::read_pipeline_state(folder)->stage, records::PipelineStage::transcribing);
    EXPECT_TRUE(shell->events_named("pipeline-status").empty());
}

TEST_F(PipelineJobTest, AJobThatCannotStartLeavesNoTraceInTheQueueOrTheState) {
    auto core = make_core(std::make_shared<testing::RefusingJobSpawner>());
    const auto job = recording("Inbox", "20250301-0900");
    const fs::path folder = job.root / job.project / job.folder;
    records::PipelineState earlier{.version = 1,
                                   .kind = records::RecordingType::meeting,
                                   .stage = records::PipelineStage::done,
                                   .errorCode = std::nullopt,
                                   .errorMessage = std::nullopt,
                                   .output = "summary.md",
                                   .language = std::nullopt,
                                   .updatedAt = "2025-03-01T09:00:00",
                                   .errorProvider = std::nullopt};
    ASSERT_TRUE(storage::write_pipeline_state(folder, earlier));

    auto queued = core->queue_pipeline(job, false);
    ASSERT_FALSE(queued);
    EXPECT_EQ(queued.error().message(), "failed to spawn thread");
    EXPECT_FALSE(core->is_queued(folder));
    // The whole state is compared, so the output and the time of the finished run must be as they
    // were, not the stage alone.
    EXPECT_EQ(storage::read_pipeline_state(folder), earlier);

    // This folder has no earlier state to go back to, so leaving no trace means that no
    // pipeline.json exists at all.
    const auto fresh = recording("Inbox", "20250301-1000");
    ASSERT_FALSE(core->queue_pipeline(fresh, false));
    EXPECT_FALSE(fs::exists(root() / "Inbox" / "20250301-1000" / "pipeline.json"));
}

TEST_F(PipelineJobTest, ImportJobsRunOneAfterTheOther) {
    WriterGate gate;
    auto jobs = std::make_shared<testing::JoinableJobSpawner>();
    auto core = make_core(jobs, gate.body());
    ASSERT_TRUE(core->queue_pipeline(recording("Imported", "20250301-0900"), true));
    ASSERT_TRUE(core->queue_pipeline(recording("Imported", "20250301-0901"), true));

    // The long limit is used up only on a failure, while the next wait takes its full 200 ms
    // whenever the test passes.
    ASSERT_TRUE(gate.wait_inside(1, 10s));
    // A second import job that ignored the lock would be inside by now.
    EXPECT_FALSE(gate.wait_inside(2, 200ms));
    gate.open();
    jobs->join();
    // Read after the join, the peak also covers the time after the gate was opened, when the
    // second import job had its turn.
    EXPECT_EQ(gate.most_inside(), 1);
    EXPECT_FALSE(core->is_busy());
}

TEST_F(PipelineJobTest, ARecordingsJobRunsBesideAnImportJob) {
    WriterGate gate;
    auto jobs = std::make_shared<testing::JoinableJobSpawner>();
    auto core = make_core(jobs, gate.body());
    ASSERT_TRUE(core->queue_pipeline(recording("Imported", "20250301-0900"), true));
    ASSERT_TRUE(core->queue_pipeline(recording("Inbox", "20250301-0915"), false));

    // Both writers must be inside at the same moment, which could not happen if the recording's
    // job waited for the import lock.
    EXPECT_TRUE(gate.wait_inside(2, 10s));
    gate.open();
    jobs->join();
    EXPECT_EQ(gate.most_inside(), 2);
}

TEST_F(PipelineJobTest, OptionsCopyTheSettingsAndTheModelFacts) {
    auto core = make_core(std::make_shared<testing::HeldJobSpawner>());
    const auto options = pipeline_options(*core);
    const auto settings = core->settings();
    EXPECT_EQ(options.language, settings.language);
    EXPECT_EQ(options.transformProvider, settings.transformProvider);
    EXPECT_EQ(options.whisper_model, core->whisper_models->file_path(0));
    EXPECT_EQ(options.writer_model, core->writer_models->file_path(0));
    // The second whisper file, when there is one, supplies the vad model; a set with a single file
    // leaves the option empty.
    EXPECT_EQ(options.vad_model.has_value(), core->whisper_models->files.size() > 1);
    // The paths above are filled in although neither model is ready, so a path alone does not mean
    // that the model can be used.
    EXPECT_FALSE(options.whisper_model_ready);
    EXPECT_FALSE(options.writer_model_ready);
}

}  // namespace
}  // namespace quorvale::app
