/*
 * Lists, reads, reveals, trashes and archives recordings. Except for the listing and the document
 * read, which hand the names on, an operation first locates the recording under the library root
 * and then works on the path it got back. Trash and archive test for a busy recording and change
 * the files inside one callback that sees both the recording slot and the queue, then list the
 * project again for their answer.
 */
#include "app/library_operations.hpp"

#include <utility>

#include "base/failure.hpp"
#include "library/screenshots.hpp"
#include "storage/archive_marker.hpp"
#include "storage/documents.hpp"
#include "storage/launchers.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;

namespace {

// An empty slot means that nothing records, and then the queue alone decides. Paths compare by
// their text, so the folder must be spelled as the slot and the queue spell it.
bool is_busy(const audio::RecordingSlot& slot, const std::set<fs::path>& queued, const fs::path& folder) {
    return (slot && slot->folder == folder) || queued.contains(folder);
}

}  // namespace

void mark_interrupted_runs(RecordingEntries& entries, const std::set<fs::path>& queued) {
    for (records::RecordingEntry& entry : entries) {
        const bool running = entry.stage == records::PipelineStage::transcribing ||
                             entry.stage == records::PipelineStage::transforming;
        // For example, an entry at the transcribing stage whose path is not queued becomes failed
        // with "pipeline_interrupted", while the same entry with its path queued keeps its stage.
        // Entries at other stages are left alone.
        if (running && !queued.contains(entry.path)) {
            entry.stage = records::PipelineStage::failed;
            entry.errorCode = "pipeline_interrupted";
            entry.errorMessage = "Processing was interrupted; Retry to finish";
        }
    }
}

base::Result<RecordingEntries> list_recordings(AppCore& core, std::string_view project) {
    auto entries = TRY(core.scan_recordings(core.settings().root, project));
    // The disk scan is finished before the queue is asked for, so the callback only walks entries
    // already in memory.
    core.with_queue([&](const std::set<fs::path>& queued) { mark_interrupted_runs(entries, queued); });
    return entries;
}

base::Result<records::RecordingDoc> read_document(AppCore& core, std::string_view project,
                                                  std::string_view folder, records::DocKind doc) {
    return storage::read_recording_doc(core.settings().root, project, folder, doc);
}

base::Result<std::vector<records::ScreenshotEntry>> list_screenshots(AppCore& core, std::string_view project,
                                                                     std::string_view folder) {
    auto recording = TRY(storage::locate_recording(core.settings().root, project, folder));
    std::vector<records::ScreenshotEntry> entries;
    for (library::ShotFile& shot : library::recording_screenshots(recording.path)) {
        entries.push_back({std::move(shot.file), shot.offsetMs, std::move(shot.path)});
    }
    return entries;
}

base::Status reveal_recording(AppCore& core, std::string_view project, std::string_view folder) {
    // One copy of the root serves both the check and the lookup, so a settings change between them
    // cannot make them disagree.
    const fs::path root = core.settings().root;
    TRY(storage::check_absolute_root(root));
    auto recording = TRY(storage::locate_recording(root, project, folder));
    return storage::open_in_file_manager(*core.launcher, recording.path);
}

base::Result<RecordingEntries> trash_recording(AppCore& core, std::string_view project,
                                               std::string_view folder, const TrashMover& mover) {
    auto recording = TRY(storage::locate_recording(core.settings().root, project, folder));
    base::Status moved = core.with_recording_and_queue(
        [&](const audio::RecordingSlot& slot, const std::set<fs::path>& queued) -> base::Status {
            if (is_busy(slot, queued, recording.path)) {
                return base::fail(base::AppError::Kind::RecordingBusy);
            }
            // Moving inside the callback keeps the busy answer true until the folder has been
            // moved.
            return mover(recording.path);
        });
    if (!moved) {
        return base::fail(std::move(moved.error()));
    }
    // This waits until the callback has returned, because list_recordings asks for the queue
    // itself. It gets the located project's name, since it does not look names up ignoring case.
    return list_recordings(core, recording.project);
}

base::Result<RecordingEntries> set_recording_archived(AppCore& core, std::string_view project,
                                                      std::string_view folder, bool archived) {
    auto recording = TRY(storage::locate_recording(core.settings().root, project, folder));
    base::Status marked = core.with_recording_and_queue(
        [&](const audio::RecordingSlot& slot, const std::set<fs::path>& queued) -> base::Status {
            // Bringing a recording back skips the busy test, but its marker is still written
            // inside the callback.
            if (archived && is_busy(slot, queued, recording.path)) {
                return base::fail(base::AppError::Kind::RecordingBusy);
            }
            return storage::write_archive_marker(recording.path, archived, core.clock->now());
        });
    if (!marked) {
        return base::fail(std::move(marked.error()));
    }
    return list_recordings(core, recording.project);
}

}  // namespace quorvale::app
