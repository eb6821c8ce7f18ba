#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "records/records.hpp"
#include "storage/recording_folders.hpp"

namespace quorvale::storage {

// The recordings of a project, newest first. One damaged recording never fails the listing: its entry
// just lacks what could not be read.
base::Result<std::vector<records::RecordingEntry>> scan_recordings(const std::filesystem::path& root,
                                                                   std::string_view project);

// The recording folders of a project, newest first, once a recording whose program ended while it ran has
// been completed: none when the project folder is missing or a link.
base::Result<std::vector<RecordingFolder>> project_recording_folders(const std::filesystem::path& root,
                                                                     std::string_view project);

// One recording as the listing gives it.
records::RecordingEntry recording_entry(const RecordingFolder& recording);

// The kind in the first "pipeline.json" of the recordings, in their order, that reads; none otherwise.
std::optional<records::RecordingType> first_recording_kind(std::span<const RecordingFolder> recordings);

// The kind of the project's newest recording whose "pipeline.json" reads; none otherwise.
std::optional<records::RecordingType> latest_recording_kind(const std::filesystem::path& root,
                                                            std::string_view project);

}  // namespace quorvale::storage
