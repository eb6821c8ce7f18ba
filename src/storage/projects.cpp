/*
 * Manages projects as folders directly under a root, with names that are unique ignoring case.
 * matching_projects gathers the entries that clash with a name; resolving picks a real project
 * folder among them, while creating and renaming treat them as conflicts. Those three validate the
 * name they look up first, which keeps root / name a direct child of the root because "/" and ".."
 * are refused. Nothing is cached: each call looks at the disk again, so an entry can appear
 * between the check and the change, and the final system call's error is handled for that case.
 */
#include "storage/projects.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "storage/file_access.hpp"
#include "storage/project_names.hpp"
#include "text/case_mapping.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using base::AppError;
using base::fail;

// A missing folder lists as empty.
base::Result<std::vector<FolderEntry>> list_or_empty(const fs::path& folder) {
    auto entries = list_folder(folder);
    // Only "not found" becomes an empty list; other errors, such as a denied access, still reach
    // the caller.
    if (!entries && is_not_found(entries.error())) {
        return std::vector<FolderEntry>{};
    }
    return entries;
}

}  // namespace

base::Result<std::vector<std::string>> matching_projects(const fs::path& root, std::string_view name) {
    auto entries = list_or_empty(root);
    if (!entries) {
        return fail(entries.error());
    }
    const std::string wanted = text::to_lower(name);
    std::vector<std::string> matches;
    for (const FolderEntry& entry : *entries) {
        if (text::to_lower(entry.name) == wanted) {
            matches.push_back(entry.name);
        }
    }
    // Names whose lower-case forms differ while the file system still treats them as one.
    if (matches.empty() && entry_exists(root / std::string(name))) {
        // No listed spelling matched, so the spelling asked for is returned.
        matches.emplace_back(name);
    }
    return matches;
}

// The caller's span itself is shortened, skipped names included, so calling again with the same
// span continues after the last answer.
std::optional<std::string> next_project_folder(const fs::path& root, std::span<const std::string>& names) {
    while (!names.empty()) {
        const std::string& name = names.front();
        names = names.subspan(1);
        // The names may come from a raw listing with files, links and invalid names in it, so both
        // tests are needed.
        if (is_real_folder(root / name) && validate_project_name(name)) {
            return name;
        }
    }
    return std::nullopt;
}

base::Result<std::string> resolve_project(const fs::path& root, std::string_view name) {
    if (auto valid = validate_project_name(name); !valid) {
        return fail(valid.error());
    }
    auto matches = matching_projects(root, name);
    if (!matches) {
        return fail(matches.error());
    }
    // The exact spelling wins when "Demo" and "demo" exist side by side. The search in matches is
    // needed as well: on a file system that ignores case, root / "demo" is a real folder even when
    // the stored name is "Demo", and the stored name is the one to return.
    if (is_real_folder(root / std::string(name)) &&
        std::find(matches->begin(), matches->end(), name) != matches->end()) {
        return std::string(name);
    }
    // No exact hit, so the first match in listing order that is a real project folder is taken.
    std::span<const std::string> candidates(*matches);
    if (auto found = next_project_folder(root, candidates)) {
        return std::move(*found);
    }
    return fail(AppError::Kind::ProjectNotFound, std::string(name));
}

base::Status create_project_folder(const fs::path& root, std::string_view name) {
    if (auto valid = validate_project_name(name); !valid) {
        return fail(valid.error());
    }
    std::error_code error;
    // Makes a missing root, so that mkdir below has only the last level to create.
    fs::create_directories(root, error);
    if (error) {
        return fail(base::app_error_from_io(error));
    }
    auto matches = matching_projects(root, name);
    if (!matches) {
        return fail(matches.error());
    }
    // Any kind of entry blocks the name, including a plain file or a link.
    if (!matches->empty()) {
        return fail(AppError::Kind::ProjectExists, std::string(name));
    }
    if (::mkdir((root / std::string(name)).c_str(), 0777) != 0) {
        // Another process may have taken the name since the listing; mkdir never reuses an
        // existing entry, so this is reported like any other clash.
        if (errno == EEXIST) {
            return fail(AppError::Kind::ProjectExists, std::string(name));
        }
        return fail(base::app_error_from_errno(errno));
    }
    return {};
}

base::Status rename_project_folder(const fs::path& root, std::string_view old_name,
                                  std::string_view new_name) {
    // Only the new name is validated; old_name is used as given and must already be resolved by
    // the caller.
    if (auto valid = validate_project_name(new_name); !valid) {
        return fail(valid.error());
    }
    // An unchanged name succeeds without looking at the disk, so it does not prove that the
    // project exists.
    if (new_name == old_name) {
        return {};
    }
    auto matches = matching_projects(root, new_name);
    if (!matches) {
        return fail(matches.error());
    }
    for (const std::string& match : *matches) {
        // The project's own entry is no conflict: renaming "demo" to "Demo" finds "demo" among the
        // matches and goes on.
        if (match != old_name) {
            return fail(AppError::Kind::ProjectExists, std::string(new_name));
        }
    }
    // On a file system that ignores case, the target of such a rename already exists as the source
    // itself, so rename_no_replace is told about it.
    const bool same_ignoring_case = names_equal_ignore_case(old_name, new_name);
    auto renamed =
        rename_no_replace(root / std::string(old_name), root / std::string(new_name), same_ignoring_case);
    // A target that turned up after the check is reported as the same clash; other errors pass
    // through unchanged.
    if (!renamed && (renamed.error().io_kind() == base::IoErrorKind::AlreadyExists ||
                     renamed.error().io_kind() == base::IoErrorKind::DirectoryNotEmpty)) {
        return fail(AppError::Kind::ProjectExists, std::string(new_name));
    }
    return renamed;
}

base::Result<std::vector<std::string>> scan_projects(const fs::path& root) {
    auto entries = list_or_empty(root);
    if (!entries) {
        return fail(entries.error());
    }
    // Holds the sort keys beside the name, so the lower-case form is computed once per project and
    // not in every comparison.
    struct Listed {
        std::string name;
        std::string lower;
        std::int64_t created;
    };
    std::vector<Listed> projects;
    for (FolderEntry& entry : *entries) {
        if (entry.facts.is_real_folder() && validate_project_name(entry.name)) {
            // Must come before the next line, which moves entry.name away.
            std::string lower = text::to_lower(entry.name);
            projects.push_back({std::move(entry.name), std::move(lower), entry.facts.creation_time});
        }
    }
    // Creation time 200 sorts before 100. Folders equal in both time and lower-case name keep
    // their listing order, because the sort is stable.
    std::stable_sort(projects.begin(), projects.end(), [](const Listed& a, const Listed& b) {
        if (a.created != b.created) {
            return a.created > b.created;
        }
        return a.lower < b.lower;
    });
    std::vector<std::string> names;
    names.reserve(projects.size());
    for (Listed& project : projects) {
        names.push_back(std::move(project.name));
    }
    return names;
}

std::optional<ProjectDirEntry> project_dir_entry_name(const FolderEntry& entry) {
    // "Imported" is matched with its exact letter case, so a folder called "imported" is not
    // excluded by this test.
    if (!entry.facts.is_real_folder() || entry.name == "Imported" || entry.name.starts_with('.') ||
        !validate_project_name(entry.name)) {
        return std::nullopt;
    }
    return ProjectDirEntry{entry.path, entry.name};
}

}  // namespace quorvale::storage
