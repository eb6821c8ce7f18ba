/*
 * Narrows name lists by archive state and works out which recording kind the tray shows for each
 * project. Both archive filters share one helper and differ only in the marker state they ask for.
 * Everything is read from storage on each call, and results follow the order of the input.
 */
#include "library/listing_filters.hpp"

#include "storage/archive_marker.hpp"
#include "storage/project_names.hpp"
#include "storage/recording_list.hpp"

namespace quorvale::library {
namespace {

// Compares each folder's marker with the wanted state, so one loop serves both filters.
std::vector<std::string> keep_by_marker(const std::filesystem::path& folder, const std::vector<std::string>& names,
                                        bool archived) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (storage::read_archive_marker(folder / name) == archived) {
            kept.push_back(name);
        }
    }
    return kept;
}

}  // namespace

std::vector<std::string> keep_unarchived(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    return keep_by_marker(folder, names, false);
}

std::vector<std::string> keep_archived(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    return keep_by_marker(folder, names, true);
}

std::vector<ProjectKind> project_kind_for_tray(const std::filesystem::path& root, const records::Settings& settings,
                                               const std::vector<std::string>& projects) {
    std::vector<ProjectKind> kinds;
    kinds.reserve(projects.size());
    for (const std::string& project : projects) {
        auto kind = storage::latest_recording_kind(root, project);
        // The last used kind is only a fallback: a kind found among the project's own recordings
        // wins over the settings.
        if (!kind && storage::names_equal_ignore_case(project, settings.lastProject)) {
            kind = settings.lastType;
        }
        // Added even without a kind, so the result has exactly one entry per project.
        kinds.push_back({project, kind});
    }
    return kinds;
}

}  // namespace quorvale::library
