#pragma once

#include "records/records.hpp"
#include "storage/documents.hpp"

namespace quorvale::storage {

inline constexpr std::string_view untitled_recording = "Untitled recording";

// What a recording can share, for the share dialog: its title (or "Untitled recording"), kind, one-line
// description, file stem, and each of its documents, its audio and its screenshots that is a plain file in
// the folder, with its size. Never fails: a part that is missing or not a plain file is left out.
records::SharePreview build_share_preview(const RecordingLocation& location);

}  // namespace quorvale::storage
