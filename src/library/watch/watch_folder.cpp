/*
 * Lays out the watch folder on disk and reads it back as a list of files to import. Two functions
 * shape the project subfolders, scan_watch_folder pairs the waiting audio files with their
 * projects, and move_to_imported takes an original to its place below the imported folder
 * afterwards. Nothing is remembered between calls, so each call works from the disk as it finds
 * it.
 */
#include "library/watch/watch_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/failure.hpp"
#include "library/import/import_files.hpp"
#include "storage/file_access.hpp"
#include "storage/folder_listing.hpp"
#include "storage/projects.hpp"
#include "text/case_mapping.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::watch {
namespace {

namespace fs = std::filesystem;

// Makes one level only and ignores the result, so a folder that exists already or cannot be made
// is passed over.
void make_single_folder(const fs::path& folder) {
    ::mkdir(folder.c_str(), 0777);
}

}  // namespace

std::optional<fs::path> icloud_import_folder(const fs::path& profile) {
    // The first location that is a real folder wins.
    for (const char* location : {"Library/Mobile Documents/com~apple~CloudDocs", "iCloudDrive"}) {
        if (storage::is_real_folder(profile / location)) {
            return profile / location / "Quorvale Import";
        }
    }
    return std::nullopt;
}

void create_watch_project_folders(const fs::path& watch_folder, std::span<const std::string> projects) {
    if (!storage::is_real_folder(watch_folder)) {
        return;
    }
    // Lower-cased names of what is there, so "Talks" on disk covers the project "talks".
    std::set<std::string> existing;
    if (auto entries = storage::list_folder(watch_folder)) {
        for (const storage::FolderEntry& entry : *entries) {
            existing.insert(text::to_lower(entry.name));
        }
    }
    for (const std::string& project : projects) {
        if (project == imported_folder_name || existing.contains(text::to_lower(project))) {
            continue;
        }
        make_single_folder(watch_folder / project);
    }
}

base::Status rename_or_create_folder(const fs::path& watch_folder, const std::string& old_name,
                                     const std::string& new_name) {
    const fs::path old_folder = watch_folder / old_name;
    const fs::path new_folder = watch_folder / new_name;
    // Audio still waiting keeps the old folder in place, and an entry of any kind under the new
    // name rules out the rename.
    if (storage::is_real_folder(old_folder) && import::list_audio_files(old_folder).empty() &&
        !storage::entry_exists(new_folder)) {
        return storage::rename_no_replace(old_folder, new_folder);
    }
    // An existing entry counts as success, since the new name is then already there.
    if (::mkdir(new_folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return base::fail(base::app_error_from_errno(errno));
    }
    return {};
}

WatchScan scan_watch_folder(const fs::path& watch_folder) {
    WatchScan scan;
    // The watch folder goes in first; the import step takes it back with folders.front().
    scan.folders.push_back(watch_folder);
    for (const fs::path& file : import::list_audio_files(watch_folder)) {
        scan.files.push_back({file, std::string(inbox_project)});
    }
    std::vector<storage::ProjectDirEntry> subfolders;
    if (auto entries = storage::list_folder(watch_folder)) {
        for (const storage::FolderEntry& entry : *entries) {
            if (auto project = storage::project_dir_entry_name(entry)) {
                subfolders.push_back(std::move(*project));
            }
        }
    }
    std::sort(
        subfolders.begin(), subfolders.end(),
        [](const storage::ProjectDirEntry& a, const storage::ProjectDirEntry& b) { return a.path < b.path; });
    for (const storage::ProjectDirEntry& subfolder : subfolders) {
        scan.folders.push_back(subfolder.path);
        for (const fs::path& file : import::list_audio_files(subfolder.path)) {
            scan.files.push_back({file, subfolder.name});
        }
    }
    return scan;
}

base::Result<fs::path> move_to_imported(const fs::path& watch_folder, const std::string& project,
                                        const fs::path& file) {
    const fs::path folder = watch_folder / imported_folder_name / project;
    std::error_code error;
    // Makes the missing levels and reports no error when the folder is already there.
    fs::create_directories(folder, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == "..") {
        return base::fail(base::io_error("no file name"));
    }
    // Only the last extension is split off: if "talk.tar.gz" is taken, the next tries are
    // "talk.tar 2.gz" and "talk.tar 3.gz".
    const std::string stem = name.stem().string();
    const std::string suffix = name.has_extension() ? name.extension().string() : std::string();
    fs::path target = folder / name;
    for (unsigned n = 2; storage::entry_exists(target); ++n) {
        target = folder / (stem + " " + std::to_string(n) + suffix);
    }
    TRY(storage::rename_no_replace(file, target));
    return target;
}

}  // namespace quorvale::library::watch
