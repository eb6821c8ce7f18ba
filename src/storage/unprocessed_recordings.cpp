/*
 * Finds recordings that have audio but no trace of processing and writes a failed pipeline state
 * into their folders. The scan goes project by project and folder by folder: `never_processed`
 * picks the folders, and `mark_interrupted` writes the state and reports how that went. The pick
 * must come first, since a pipeline state already in the folder rules it out.
 */
#include "storage/unprocessed_recordings.hpp"

#include "audio/encoder/unit_journal.hpp"
#include "base/local_time.hpp"
#include "storage/documents.hpp"
#include "storage/file_access.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/projects.hpp"
#include "storage/recording_files.hpp"
#include "storage/recording_folders.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using base::AppError;

// Complete audio and nothing else that tells what became of it. Only a missing "pipeline.json" counts: one
// that does not read is not replaced. A document means it was processed, by whatever wrote it.
bool never_processed(const fs::path& folder) {
    const fs::path partial = folder / std::string(partial_audio_file_name);
    // A partial file or its journal beside the audio means that the recording may not be complete.
    if (!is_plain_file(folder / std::string(audio_file_name)) || entry_exists(partial) ||
        entry_exists(audio::encoder::journal_path(partial))) {
        return false;
    }
    for (const std::string_view name : {pipeline_state_file_name, summary_file_name, prompt_file_name}) {
        if (entry_exists(folder / std::string(name))) {
            return false;
        }
    }
    return true;
}

// A state that cannot be written does not stop the scan: the folder is still returned, as `failed`
// and with the error of the write, so the caller learns of each folder that was picked.
InterruptedRecording mark_interrupted(const fs::path& folder, records::RecordingType watch_kind) {
    InterruptedRecording recording;
    recording.folder = folder;
    const AppError reason(AppError::Kind::PipelineInterrupted);
    records::PipelineState state;
    state.version = 1;
    state.kind = unprocessed_recording_kind(read_import_info(folder), watch_kind);
    state.stage = records::PipelineStage::failed;
    state.errorCode = std::string(reason.code());
    state.errorMessage = reason.message();
    state.updatedAt = base::format_local_timestamp(base::local_now());
    if (auto written = write_pipeline_state(folder, state); !written) {
        recording.state = InterruptedState::failed;
        recording.error = std::move(written.error());
        return recording;
    }
    recording.state = InterruptedState::unprocessed;
    return recording;
}

}  // namespace

records::RecordingType unprocessed_recording_kind(const std::optional<records::ImportInfo>& imported,
                                                  records::RecordingType watch_kind) {
    // An import from another source, like a recording without import details, falls through to a
    // meeting.
    if (imported && imported->source == records::ImportSource::watch) {
        return watch_kind;
    }
    return records::RecordingType::meeting;
}

std::vector<InterruptedRecording> mark_unprocessed_recordings(const fs::path& root,
                                                              records::RecordingType watch_kind) {
    std::vector<InterruptedRecording> marked;
    auto projects = scan_projects(root);
    // A library that cannot be scanned gives an empty list, the same answer as one with nothing to
    // mark.
    if (!projects) {
        return marked;
    }
    for (const std::string& project : *projects) {
        auto folders = list_recording_folders(root / project);
        // A project whose folders cannot be listed is passed over, so the others are still
        // scanned.
        if (!folders) {
            continue;
        }
        for (const RecordingFolder& folder : *folders) {
            if (never_processed(folder.path)) {
                marked.push_back(mark_interrupted(folder.path, watch_kind));
            }
        }
    }
    return marked;
}

}  // namespace quorvale::storage
