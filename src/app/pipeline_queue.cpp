// The pipeline queue of AppCore: queueing a recording at most once, queueing a stopped recording, and the
// checks before a finished recording is processed again.

#include "app/app_core.hpp"
#include "app/pipeline_job.hpp"
#include "base/failure.hpp"
#include "storage/documents.hpp"
#include "storage/file_access.hpp"
#include "storage/interrupted_recordings.hpp"
#include "storage/languages.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/project_names.hpp"
#include "storage/recording_folders.hpp"
#include "text/unicode.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;
using base::AppError;

namespace {

// Puts the folder's "pipeline.json" back as it was before a queueing that could not go on.
void restore_pipeline_state(const fs::path& folder, const std::optional<records::PipelineState>& previous) {
    if (previous) {
        // The queueing's own failure is the one answered.
        (void)storage::write_pipeline_state(folder, *previous);
        return;
    }
    std::error_code ignored;
    fs::remove(folder / "pipeline.json", ignored);
}

}  // namespace

base::Status AppCore::queue_pipeline(pipeline::PipelineJob job, bool is_import) {
    const fs::path folder = job.root / job.project / job.folder;
    std::optional<records::PipelineState> previous;
    {
        std::lock_guard lock(queue_mutex_);
        if (pipeline_queue_.contains(folder)) {
            return base::fail(base::AppError::Kind::PipelineBusy);
        }
        records::PipelineState fresh;
        fresh.version = 1;
        fresh.kind = job.kind;
        fresh.stage = records::PipelineStage::transcribing;
        fresh.updatedAt = pipeline::local_timestamp();
        previous = storage::read_pipeline_state(folder);
        if (previous) {
            fresh.language = previous->language;
        }
        TRY(storage::write_pipeline_state(folder, fresh));
        pipeline_queue_.insert(folder);
    }
    PipelineJob queued{QueueGuard(folder, self_ref()), std::move(job), is_import};
    auto spawned =
        jobs->spawn([queued = std::move(queued)]() mutable { run_pipeline_job(std::move(queued)); });
    if (!spawned) {
        // The dropped job has taken the folder out of the queue; its state must not claim a run.
        restore_pipeline_state(folder, previous);
        return spawned;
    }
    return {};
}

base::Result<fs::path> AppCore::queue_stopped_recording(base::Result<fs::path> stopped,
                                                        std::optional<records::RecordingType> kind) {
    if (!stopped || !kind) {
        return stopped;
    }
    const fs::path recording = stopped->parent_path();
    const fs::path project = recording.parent_path();
    const fs::path root = project.parent_path();
    if (recording.filename().empty() || project.filename().empty() || root.empty()) {
        return stopped;
    }
    pipeline::PipelineJob job;
    job.root = root;
    job.project = text::utf8_lossy(project.filename().native());
    job.folder = text::utf8_lossy(recording.filename().native());
    job.kind = *kind;
    if (auto queued = queue_pipeline(std::move(job), false); !queued) {
        events->app_error(queued.error());
    }
    return stopped;
}

bool AppCore::is_queued(const fs::path& folder) const {
    std::lock_guard lock(queue_mutex_);
    return pipeline_queue_.contains(folder);
}

void AppCore::release_queued(const fs::path& folder) {
    std::lock_guard lock(queue_mutex_);
    pipeline_queue_.erase(folder);
}

base::Result<pipeline::PipelineJob> AppCore::check_recording_files(std::string_view project,
                                                                   std::string_view folder,
                                                                   bool require_audio) {
    TRY(storage::validate_project_name(project));
    if (!storage::parse_recording_folder_name(folder)) {
        return base::fail(AppError::Kind::RecordingNotFound);
    }
    const fs::path root = settings().root;
    const fs::path project_folder = root / project;
    const fs::path recording = project_folder / folder;
    if (!storage::is_real_folder(project_folder) || !storage::is_real_folder(recording)) {
        return base::fail(AppError::Kind::RecordingNotFound);
    }
    // A recording still being written or processed is left alone.
    const bool recording_now = with_recording_slot(
        [&](const audio::RecordingSlot& slot) { return slot && slot->folder == recording; });
    if (recording_now) {
        return base::fail(AppError::Kind::AlreadyRecording);
    }
    if (is_queued(recording)) {
        return base::fail(AppError::Kind::PipelineBusy);
    }
    // Audio left unfinished (by a full disk, say) is completed first, now that there may be room.
    if (const auto recovered = storage::recover_interrupted_recording(recording);
        recovered && recovered->state == storage::InterruptedState::failed && recovered->error) {
        return base::fail(*recovered->error);
    }
    // The unfinished audio is looked for before the finished one: a stop that renames it in between is
    // then seen as still finishing, never as a recording without audio.
    const bool unfinished = storage::entry_exists(recording / storage::partial_audio_file_name);
    const bool has_audio = storage::entry_exists(recording / storage::audio_file_name);
    if (!has_audio && !storage::entry_exists(recording / storage::transcript_file_name)) {
        // A recording that ended (it has a state, and no audio being finished) with nothing to process; a
        // folder still being set up or finished is not one yet.
        if (!unfinished && storage::read_pipeline_state(recording)) {
            return base::fail(AppError::Kind::AudioInvalid, std::string(no_audio_to_process));
        }
        return base::fail(AppError::Kind::RecordingNotFound);
    }
    if (require_audio && !has_audio) {
        return base::fail(AppError::Kind::AudioInvalid, "audio.m4a is missing");
    }
    const std::optional<records::PipelineState> state = storage::read_pipeline_state(recording);
    if (!state) {
        return base::fail(AppError::Kind::PipelineStateMissing);
    }
    return pipeline::PipelineJob{root, std::string(project), std::string(folder), std::nullopt, state->kind};
}

base::Status AppCore::retranscribe_recording(std::string_view project, std::string_view folder,
                                             std::string_view language) {
    TRY(storage::check_language_choice(language));
    auto job = TRY(check_recording_files(project, folder, true));
    job.language = std::string(language);
    return queue_pipeline(std::move(job), false);
}

}  // namespace quorvale::app
