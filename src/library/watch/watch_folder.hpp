#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quorvale::library::watch {

// The project of the files directly inside the watch folder.
inline constexpr std::string_view inbox_project = "Inbox";
// The watch folder's subfolder that imported originals are moved into, one subfolder per project.
inline constexpr std::string_view imported_folder_name = "Imported";

// The suggested watch folder: "Quorvale Import" in iCloud Drive under the profile folder, when iCloud
// Drive is a real folder there (not a link). The folder itself is not created.
std::optional<std::filesystem::path> icloud_import_folder(const std::filesystem::path& profile);

// Makes a subfolder for each project that the watch folder lacks, comparing names without regard to
// case, never "Imported". Does nothing when the watch folder is not a real folder; errors are ignored.
void create_watch_project_folders(const std::filesystem::path& watch_folder,
                                  std::span<const std::string> projects);

// After a project rename: renames the old subfolder when it is a real folder with no audio files waiting
// and nothing has the new name, else makes the new subfolder.
base::Status rename_or_create_folder(const std::filesystem::path& watch_folder, const std::string& old_name,
                                    const std::string& new_name);

struct WatchedFile {
    std::filesystem::path path;
    std::string project;

    friend bool operator==(const WatchedFile&, const WatchedFile&) = default;
};

struct WatchScan {
    // The watch folder and its project subfolders, in the order they were listed.
    std::vector<std::filesystem::path> folders;
    // The Inbox files first, then each project subfolder's files, subfolders sorted by path.
    std::vector<WatchedFile> files;
};

// The audio files waiting in the watch folder with the project each belongs to.
WatchScan scan_watch_folder(const std::filesystem::path& watch_folder);

// Moves an imported original to "Imported/{project}" in the watch folder under its own name, or under
// "{stem} {n}{.extension}" (n from 2) when that name is taken. Returns the new path.
base::Result<std::filesystem::path> move_to_imported(const std::filesystem::path& watch_folder,
                                                    const std::string& project,
                                                    const std::filesystem::path& file);

}  // namespace quorvale::library::watch
