/*
 * Carries one queued recording from its thread's start to its release from the queue. The job owns
 * a QueueGuard, so the folder is released by the job's destruction and not by an explicit call.
 * run_pipeline_job holds the core with a strong reference while it gathers the options and runs
 * the pipeline; if the core is already gone, nothing runs.
 */
#include "app/pipeline_job.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_core.hpp"

namespace quorvale::app {

QueueGuard::QueueGuard(std::filesystem::path queued_folder, std::weak_ptr<AppCore> owner)
    : queued_folder_(std::move(queued_folder)), owner_(std::move(owner)) {}

QueueGuard::QueueGuard(QueueGuard&& other) noexcept
    : queued_folder_(std::move(other.queued_folder_)), owner_(std::move(other.owner_)) {
    // Just one guard may release the folder. With an empty owner, the moved-from guard's
    // destructor does nothing.
    other.owner_.reset();
}

QueueGuard::~QueueGuard() {
    if (auto core = owner_.lock()) {
        core->release_queued(queued_folder_);
    }
}

pipeline::RunSettings pipeline_options(AppCore& core) {
    // A single copy is read throughout, so a settings change made meanwhile can't mix old and new
    // values in one run.
    const records::Settings settings = core.settings();
    const pipeline::ModelStore& speech = *core.whisper_models;
    const pipeline::ModelStore& writing = *core.writer_models;
    pipeline::RunSettings options;
    options.ollamaBaseUrl = settings.ollamaBaseUrl;
    options.ollamaModel = settings.ollamaModel;
    options.whisper_model = speech.file_path(0);
    options.language = settings.language;
    options.writer_model = writing.file_path(0);
    // The second file is optional: a store with one file leaves vad_model at its default, and
    // file_path(1) is not asked for.
    if (speech.files.size() > 1) {
        options.vad_model = speech.file_path(1);
    }
    options.local_server = core.writer_server;
    options.transcription = settings.transcription;
    options.whisper_model_ready = pipeline::model_store_ready(speech);
    options.screenshotPlacement = settings.screenshotPlacement;
    options.screenshotLinks = settings.screenshotLinks;
    options.writer_model_ready = pipeline::model_store_ready(writing);
    options.transformProvider = settings.transformProvider;
    return options;
}

namespace {

void run_with_core(AppCore& core, const pipeline::PipelineJob& location) {
    // The caller's shared_ptr keeps these services alive until the run returns.
    pipeline::PipelineContext context{*core.providers, *core.keys,    *core.events,
                                      *core.redactor,  core.chunk_ms, pipeline_options(core)};
    try {
        // The run has written and sent its own outcome; its result is not needed here.
        (void)pipeline::run_pipeline(location, context);
    } catch (const std::exception& error) {
        core.redactor->redact("pipeline job for " + location.project + "/" + location.folder +
                              " ended abnormally: " + error.what());
    } catch (...) {
        core.redactor->redact("pipeline job for " + location.project + "/" + location.folder +
                              " ended abnormally");
    }
}

}  // namespace

void run_pipeline_job(PipelineJob job) {
    std::shared_ptr<AppCore> core = job.guard.owner().lock();
    if (!core) {
        return;
    }
    {
        // This starts out holding no mutex. Only an import locks it, so other jobs can run beside
        // an import, while a second import waits here until the first leaves this scope.
        std::unique_lock<std::mutex> import_lock;
        if (job.is_import) {
            import_lock = std::unique_lock(core->import_job_lock());
        }
        run_with_core(*core, job.location);
    }
    // The state reference goes first; the job (and its guard) goes as the function returns.
    core.reset();
}

}  // namespace quorvale::app
