#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

// Recordings whose program ended while they ran: "audio.m4a.partial" holds the access units but no movie
// box. Its journal of unit sizes lets the file be completed; without one it is left as it is, never
// deleted.
namespace quorvale::storage {

enum class InterruptedState {
    completed,            // cut to its last journaled unit, given its movie box and renamed to "audio.m4a"
    recording,            // a running recording holds the journal
    no_journal,           // left as it is
    unreadable_journal,   // the journal has no readable header or does not fit the file: left as it is
    nothing_recoverable,  // no unit reached the journal: shown as failed; files that hold no audio removed
    failed,               // the completion failed; the files are left for another try
    unprocessed,          // complete, but stopped without a pipeline state: given the interrupted one
};

struct InterruptedRecording {
    std::filesystem::path folder;
    InterruptedState state = InterruptedState::no_journal;
    // Completed: the access units kept and their length.
    std::uint64_t units = 0;
    std::uint64_t duration_ms = 0;
    // Completed: the journal or the file ended in a part that was left out.
    bool cut_short = false;
    // Failed: why.
    std::optional<base::AppError> error;
};

// Why a recording that nothing can be recovered from is shown as failed.
inline constexpr std::string_view nothing_recoverable_reason =
    "it ended before any of its audio was saved, so there is nothing to recover";

// Completes the recording in `folder` when it holds "audio.m4a.partial" with its journal and no
// "audio.m4a": the media data is cut to the last journaled unit, the movie box written from the journal,
// the file renamed to "audio.m4a" and the journal removed. A folder without "pipeline.json" gets one that
// shows the recording as interrupted, so that its pipeline can be started again; nothing runs on its own.
// None when the folder holds no unfinished audio.
std::optional<InterruptedRecording> recover_interrupted_recording(const std::filesystem::path& folder);

// The same for every recording folder of a project folder, and of every project under a library root.
std::vector<InterruptedRecording> recover_project_recordings(const std::filesystem::path& project_folder);
std::vector<InterruptedRecording> recover_library_recordings(const std::filesystem::path& root);

// The log line that tells what became of it; none for a running recording.
std::optional<std::string> interrupted_log_line(const InterruptedRecording& recording);

}  // namespace quorvale::storage
