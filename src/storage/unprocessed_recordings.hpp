#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "records/records.hpp"
#include "storage/interrupted_recordings.hpp"

// Recordings whose audio is complete but that never got a pipeline state: stopped by a build that wrote none
// before the audio took its final name, or imported by a run killed between the copy and the queueing.
namespace quorvale::storage {

// The kind such a recording is processed as: the watch folder's kind for a file imported from it, else a
// meeting, the kind a new recording starts with.
records::RecordingType unprocessed_recording_kind(const std::optional<records::ImportInfo>& imported,
                                                  records::RecordingType watch_kind);

// Gives every recording folder of the library that holds "audio.m4a", no partial file, no journal, no
// "pipeline.json" and no document the interrupted state, so that it is shown with Retry; each comes back as
// `unprocessed`. For start-up only, before anything records or imports: a recording or an import under way
// passes through these same files for a moment.
std::vector<InterruptedRecording> mark_unprocessed_recordings(const std::filesystem::path& root,
                                                              records::RecordingType watch_kind);

}  // namespace quorvale::storage
