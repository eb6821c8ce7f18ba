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

// The kind in the first "pipeline.json" of the recordings, in their order, that reads; none otherwise.
std::optional<records::RecordingType> first_recording_kind(std::span<const RecordingFolder> recordings);

// The kind of the project's newest recording whose "pipeline.json" reads; none otherwise.
std::optional<records::RecordingType> latest_recording_kind(const std::filesystem::path& root,
                                                        std::string_view project);

}  // namespace quorvale::storage
