/*
 * Builds the listing entry of each recording from the files in its folder. A scan first validates
 * the project name, lists its folders and tries to complete interrupted recordings, then reads one
 * entry per folder. Each source file is read on its own, so a missing or unreadable one leaves its
 * fields unset and the rest intact. The kind lookups are a shorter path that reads only pipeline
 * states and stops at the first that reads.
 */
#include "storage/recording_list.hpp"

#include "audio/encoder/unit_journal.hpp"
#include "base/failure.hpp"
#include "storage/archive_marker.hpp"
#include "storage/documents.hpp"
#include "storage/file_access.hpp"
#include "storage/interrupted_recordings.hpp"
#include "storage/m4a_duration.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/project_names.hpp"
#include "storage/recording_files.hpp"
#include "storage/recording_folders.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;

bool has_plain_file(const fs::path& folder, std::string_view name) {
    return is_plain_file(folder / std::string(name));
}

// A recording whose audio could not be completed (the disk was full, say) and that no program records any
// more: shown as one that stopped, rather than as one still running. Its partial file and journal stay for
// the recovery, which completes them once it can.
void show_unfinished(const fs::path& folder, records::RecordingEntry& entry) {
    const fs::path partial = folder / std::string(partial_audio_file_name);
    // Applies only when there is neither a pipeline stage nor finished audio but a partial file
    // remains; a stage read from the state file is never overwritten.
    if (entry.stage || entry.audioBytes || !is_plain_file(partial)) {
        return;
    }
    const auto idle = audio::encoder::lock_idle_journal(audio::encoder::journal_path(partial));
    // Failing to lock the journal, or getting no lock, leaves the entry unchanged, since the
    // recording may still be running.
    if (!idle || !*idle) {
        return;
    }
    // The failure is set in the entry only; nothing is written to the recording's state file.
    entry.stage = records::PipelineStage::failed;
    entry.errorCode = std::string(base::AppError::code_of(base::AppError::Kind::Io));
    entry.errorMessage =
        "The recording stopped and was kept, but its audio could not be completed (is the disk full?); it is "
        "completed once there is room: Retry then";
}

}  // namespace

records::RecordingEntry recording_entry(const RecordingFolder& recording) {
    const fs::path& folder = recording.path;
    records::RecordingEntry entry;
    entry.folder = recording.name;
    entry.path = folder;
    const fs::path audio = folder / std::string(audio_file_name);
    // The size is set only for a plain file, so a folder or link called like the audio counts as
    // no finished audio.
    if (const auto facts = entry_facts(audio); facts && facts->is_plain_file()) {
        entry.audioBytes = facts->size;
    }
    const auto state = read_pipeline_state(folder);
    if (state) {
        entry.stage = state->stage;
        entry.errorCode = state->errorCode;
        entry.errorMessage = state->errorMessage;
        entry.errorProvider = state->errorProvider;
        entry.output = state->output;
        entry.kind = state->kind;
        entry.language = state->language;
    }
    if (const auto times = m4a_duration(audio)) {
        entry.durationMs = times->duration_ms;
    }
    for (const records::Shot& shot : read_screenshots(folder)) {
        // Counts listed screenshots whose file is still there, so an entry left behind by a
        // deleted image adds nothing.
        if (has_plain_file(folder, shot.file)) {
            ++entry.screenshots;
        }
    }
    entry.hasTranscript = has_plain_file(folder, transcript_file_name);
    if (state && state->output) {
        // The name comes from a file: only a bare name is looked up, so it cannot point outside the folder.
        entry.hasOutput = is_bare_file_name(*state->output) && has_plain_file(folder, *state->output);
    } else {
        // Without an output name in the state, either of the two default output files counts.
        entry.hasOutput =
            has_plain_file(folder, summary_file_name) || has_plain_file(folder, prompt_file_name);
    }
    entry.imported = read_import_info(folder);
    // The title draws on the import info, so that has to be read first.
    entry.title = document_title(folder, state, entry.imported);
    entry.archived = read_archive_marker(folder);
    // Comes last because it decides from the stage and audio size filled in above.
    show_unfinished(folder, entry);
    return entry;
}

base::Result<std::vector<RecordingFolder>> project_recording_folders(const fs::path& root,
                                                                     std::string_view project) {
    TRY(validate_project_name(project));
    const fs::path project_folder = root / std::string(project);
    // A linked project folder is answered with an empty list before anything is listed or
    // recovered through it.
    if (const auto facts = entry_facts(project_folder); facts && facts->is_link()) {
        return std::vector<RecordingFolder>{};
    }
    // The folders are collected before recovery starts, and recovery works inside them, so the
    // order of the list stays as sorted.
    auto folders = TRY(list_recording_folders(project_folder));
    // A recording whose program ended while it ran is completed before it is listed.
    for (const RecordingFolder& folder : folders) {
        // A recording that cannot be completed is listed as it is.
        (void)recover_interrupted_recording(folder.path);
    }
    return folders;
}

base::Result<std::vector<records::RecordingEntry>> scan_recordings(const fs::path& root,
                                                                   std::string_view project) {
    auto folders = TRY(project_recording_folders(root, project));
    std::vector<records::RecordingEntry> entries;
    entries.reserve(folders.size());
    for (const RecordingFolder& folder : folders) {
        entries.push_back(recording_entry(folder));
    }
    return entries;
}

std::optional<records::RecordingType> latest_recording_kind(const fs::path& root, std::string_view project) {
    // Every problem here, an invalid name included, means no kind is known; no error is passed on.
    if (!validate_project_name(project)) {
        return std::nullopt;
    }
    const fs::path project_folder = root / std::string(project);
    const auto facts = entry_facts(project_folder);
    if (!facts || facts->is_link()) {
        return std::nullopt;
    }
    // Lists the folders directly instead of through project_recording_folders, so asking for the
    // kind doesn't start a recovery.
    auto folders = list_recording_folders(project_folder);
    if (!folders) {
        return std::nullopt;
    }
    return first_recording_kind(*folders);
}

std::optional<records::RecordingType> first_recording_kind(std::span<const RecordingFolder> recordings) {
    for (const RecordingFolder& folder : recordings) {
        // A recording whose state can't be read is passed over in favour of the next; with
        // newest-first input the result is the newest readable kind.
        if (const auto state = read_pipeline_state(folder.path)) {
            return state->kind;
        }
    }
    return std::nullopt;
}

}  // namespace quorvale::storage
