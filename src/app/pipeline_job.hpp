#pragma once

#include <filesystem>
#include <memory>

#include "pipeline/run/pipeline_run.hpp"

namespace quorvale::app {

class AppCore;

// Keeps a recording folder in the pipeline queue for as long as it lives: when it goes (the job ended,
// threw, or was dropped unrun) it takes the folder out, if the application state still exists.
class QueueGuard {
public:
    QueueGuard(std::filesystem::path queued_folder, std::weak_ptr<AppCore> owner);
    QueueGuard(QueueGuard&& other) noexcept;
    QueueGuard& operator=(QueueGuard&&) = delete;
    QueueGuard(const QueueGuard&) = delete;
    QueueGuard& operator=(const QueueGuard&) = delete;
    ~QueueGuard();

    const std::filesystem::path& queued_folder() const { return queued_folder_; }
    const std::weak_ptr<AppCore>& owner() const { return owner_; }

private:
    std::filesystem::path queued_folder_;
    std::weak_ptr<AppCore> owner_;
};

// One queued pipeline run: the guard of its folder, the recording and whether an import queued it.
struct PipelineJob {
    QueueGuard guard;
    pipeline::PipelineJob location;
    bool is_import = false;
};

// The settings and model facts of one run, copied with the settings mutex held.
pipeline::RunSettings pipeline_options(AppCore& core);

// The body of a job's thread: runs the pipeline for the recording with the state's services. Import jobs
// run one at a time. The run records its own outcome; a run that throws is logged, and either way the
// folder leaves the queue when the job ends.
void run_pipeline_job(PipelineJob job);

}  // namespace quorvale::app
