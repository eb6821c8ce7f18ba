#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "storage/folder_listing.hpp"

namespace quorvale::storage {

// Names of the entries (of any kind) directly under the root that equal `name` ignoring case, in listing
// order. A missing root gives none.
base::Result<std::vector<std::string>> matching_projects(const std::filesystem::path& root,
                                                        std::string_view name);

// Takes names from the front of `names` up to and including the next one that is a project folder under
// the root (a real folder, not a link, with a valid project name) and answers it; none when none is left.
std::optional<std::string> next_project_folder(const std::filesystem::path& root,
                                               std::span<const std::string>& names);

// The stored folder name of the project `name` (looked up ignoring case), or AppError::ProjectNotFound.
base::Result<std::string> resolve_project(const std::filesystem::path& root, std::string_view name);

// Creates root/name; any entry equal to it ignoring case is AppError::ProjectExists.
base::Status create_project_folder(const std::filesystem::path& root, std::string_view name);

// Renames the resolved project `old_name` to `new_name`; a change of letter case only is allowed.
base::Status rename_project_folder(const std::filesystem::path& root, std::string_view old_name,
                                  std::string_view new_name);

// The projects under the root: newest first, equal times by lower-case name. A missing root gives none.
base::Result<std::vector<std::string>> scan_projects(const std::filesystem::path& root);

struct ProjectDirEntry {
    std::filesystem::path path;
    std::string name;
};

// The watch folder's test of an entry of the import folder: a real folder named like a project, not
// "Imported" and not hidden.
std::optional<ProjectDirEntry> project_dir_entry_name(const FolderEntry& entry);

}  // namespace quorvale::storage
