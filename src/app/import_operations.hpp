#pragma once

#include <filesystem>
#include <vector>

#include "app/app_core.hpp"
#include "base/error.hpp"
#include "records/records.hpp"

// Importing audio files as recordings, and the mailbox of files offered for import.
//
// Threading: each runs on the calling thread (a blocking-pool thread or the watch-folder worker). The
// settings lock is held only to copy them; the offers lock as the operations below say; no two locks of
// these operations are held at once.
namespace quorvale::app {

// What each importable file among the paths would become, in the order collected; a file that cannot be
// imported comes back with its problem. Nothing is written.
std::vector<records::ImportCandidate> probe_import(const std::vector<std::filesystem::path>& paths);

// Imports the request's items into its project (found ignoring case, else created with its templates and
// its watch subfolder) and queues each new recording for the pipeline, one import run at a time. A file
// that fails is listed in `failed`; a recording that cannot be queued is reported as an app error and stays
// listed. An invalid language, no items, or a project that can be neither found nor made refuse the whole
// request, before anything is created and without an event; otherwise the status is sent once.
base::Result<records::ImportOutcome> import_recordings(AppCore& core, const records::ImportRequest& request,
                                                       records::ImportSource source);

// Adds the importable files among the paths to the offers, each at most once. The paths are expanded
// before the offers lock is taken, so a command taking the offers never waits for that look at the disk.
void offer_imports(AppCore& core, const std::vector<std::filesystem::path>& paths);

// Takes every offer, leaving none, and probes those whose files are still there, in the order offered.
// The offers lock is held only to take the list.
std::vector<records::ImportCandidate> take_import_offers(AppCore& core);

}  // namespace quorvale::app
