/*
 * Brings the import folder's subfolders in line with the library's projects. One settings copy
 * serves the whole pass, so the switch, the library root and the target folder belong together
 * even if the settings change meanwhile.
 */
#include "app/watch_sync.hpp"

#include <string>
#include <vector>

#include "library/watch/watch_folder.hpp"
#include "storage/archive_marker.hpp"
#include "storage/projects.hpp"

namespace quorvale::app {

void sync_watch_folder(AppCore& core) {
    const records::Settings settings = core.settings();
    if (!settings.watchOn || !settings.watchDir) {
        return;
    }
    auto projects = storage::scan_projects(settings.root);
    if (!projects) {
        return;
    }
    std::erase_if(*projects, [&](const std::string& project) {
        return storage::read_archive_marker(settings.root / project);
    });
    library::watch::create_watch_project_folders(*settings.watchDir, *projects);
}

}  // namespace quorvale::app
