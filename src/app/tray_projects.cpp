/*
 * Lists the projects that are not archived, each with the kind to offer as its last one, reading
 * the disk afresh on every call.
 */
#include "app/tray_projects.hpp"

#include <algorithm>

#include "storage/archive_marker.hpp"
#include "storage/project_names.hpp"
#include "storage/projects.hpp"
#include "storage/recording_list.hpp"

namespace quorvale::app {

std::vector<TrayProject> tray_projects(const records::Settings& settings) {
    // A failed scan counts as no projects, which leaves the last project alone in the list.
    std::vector<std::string> names =
        storage::scan_projects(settings.root).value_or(std::vector<std::string>{});
    std::erase_if(
        names, [&](const std::string& name) { return storage::read_archive_marker(settings.root / name); });
    const auto is_last = [&](const std::string& name) {
        return storage::names_equal_ignore_case(name, settings.lastProject);
    };
    if (std::ranges::none_of(names, is_last)) {
        // This comes after the archive filter, so an archived or missing last project is still
        // offered, at the front.
        names.insert(names.begin(), settings.lastProject);
    }
    std::vector<TrayProject> projects;
    projects.reserve(names.size());
    for (auto& name : names) {
        auto kind = storage::latest_recording_kind(settings.root, name);
        if (!kind && is_last(name)) {
            kind = settings.lastType;
        }
        // The name is moved only here, after its last use above.
        projects.push_back({std::move(name), kind});
    }
    return projects;
}

}  // namespace quorvale::app
