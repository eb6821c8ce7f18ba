#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/local_time.hpp"

namespace quorvale::storage {

inline constexpr int max_recordings_per_minute = 99;

// "%Y%m%d-%H%M" of the local start time: 13 characters such as 20250305-0907.
std::string recording_stamp(base::LocalDateTime start);

struct RecordingFolderName {
    std::string stamp;
    std::uint32_t sequence = 1;  // 1 for the bare stamp, n for "-n"

    friend bool operator==(const RecordingFolderName&, const RecordingFolderName&) = default;
};

// The stamp and sequence number of a recording folder name, or none. The digits are not checked for being
// a real date.
std::optional<RecordingFolderName> parse_recording_folder_name(std::string_view name);

struct CreatedRecordingFolder {
    std::filesystem::path path;
    bool project_was_absent = false;
};

// Creates the folder for a recording that starts now in the project: the stamp, or the stamp with "-2" to
// "-99" when that minute is taken. The project folder is created when missing.
base::Result<CreatedRecordingFolder> create_recording_folder(const std::filesystem::path& root,
                                                            std::string_view project,
                                                            base::LocalDateTime start);

// Undoes create_recording_folder: removes the folder if empty and then its project folder if that is
// empty too. Never fails.
void remove_empty_recording_dirs(const std::filesystem::path& recording_folder);

struct RecordingFolder {
    std::string name;
    std::filesystem::path path;
    RecordingFolderName parsed;
};

// The real folders of a project folder whose names parse as recording folder names, newest first: by stamp
// descending, then by sequence number descending. A missing folder gives none.
base::Result<std::vector<RecordingFolder>> list_recording_folders(
    const std::filesystem::path& project_folder);

}  // namespace quorvale::storage
