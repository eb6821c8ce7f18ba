#pragma once

#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "app/app_core.hpp"
#include "app/project_operations.hpp"
#include "base/error.hpp"
#include "records/records.hpp"

// The operations on the recordings of one project. A recording is named by its project and its folder
// name; the folder must be a real folder with a recording folder name, so no argument reaches outside the
// library root. Trash and archive hold the recording lock and then the queue lock from the busy test
// through the file change, and answer the project's recordings afterwards. They run on the blocking pool.
namespace quorvale::app {

using RecordingEntries = std::vector<records::RecordingEntry>;

// The recordings of the project as named (not looked up ignoring case), newest first. A run that says it
// is transcribing or writing but is not queued was interrupted and is listed as failed; nothing on disk
// changes.
base::Result<RecordingEntries> list_recordings(AppCore& core, std::string_view project);

// Marks the entries of interrupted runs, as list_recordings answers them.
void mark_interrupted_runs(RecordingEntries& entries, const std::set<std::filesystem::path>& queued);

// The transcript or the written document, read up to 4 MiB.
base::Result<records::RecordingDoc> read_document(AppCore& core, std::string_view project,
                                                  std::string_view folder, records::DocKind doc);

// The screenshots listed in "screenshots.json" whose files are there as plain files, in file order.
base::Result<std::vector<records::ScreenshotEntry>> list_screenshots(AppCore& core, std::string_view project,
                                                                     std::string_view folder);

// Shows the recording's folder in the file manager; needs an absolute library root.
base::Status reveal_recording(AppCore& core, std::string_view project, std::string_view folder);

// Moves a recording that neither records nor is queued to the trash.
base::Result<RecordingEntries> trash_recording(AppCore& core, std::string_view project,
                                               std::string_view folder, const TrashMover& mover);

// Archives a recording that neither records nor is queued, or brings one back at any time.
base::Result<RecordingEntries> set_recording_archived(AppCore& core, std::string_view project,
                                                      std::string_view folder, bool archived);

}  // namespace quorvale::app
