#pragma once

#include <filesystem>

#include "base/error.hpp"
#include "base/local_time.hpp"

namespace quorvale::storage {

inline constexpr std::string_view archive_file_name = "archive.json";

// Whether the folder (a recording or a project) is archived: its "archive.json" is a plain file.
bool read_archive_marker(const std::filesystem::path& folder);
// The same for a folder given as its path's bytes.
bool read_archive_marker(std::string_view folder);

// Marks the folder archived (the first archivedAt stays) or unmarks it (a link of that name is removed,
// never its target; a folder of that name is left alone).
base::Status write_archive_marker(const std::filesystem::path& folder, bool archived,
                                  base::LocalDateTime now);

// The file's content: {"archivedAt": "%Y-%m-%dT%H:%M:%S"} with a two-space indent and no final line break.
std::string archive_marker_text(base::LocalDateTime archived_at);

}  // namespace quorvale::storage
