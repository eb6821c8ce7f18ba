#include "app/project_operations.hpp"

#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "app/watch_sync.hpp"
#include "base/failure.hpp"
#include "library/listing_filters.hpp"
#include "library/watch/watch_folder.hpp"
#include "pipeline/run/templates.hpp"
#include "storage/archive_marker.hpp"
#include "storage/launchers.hpp"
#include "storage/project_names.hpp"
#include "storage/projects.hpp"
#include "storage/settings_update.hpp"
#include "text/unicode.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view inbox = "Inbox";

// The name of the project folder that holds a recording folder; never a name that is not valid text.
bool in_project(const fs::path& recording_folder, std::string_view project) {
    const std::string name = recording_folder.parent_path().filename().native();
    return text::is_valid_utf8(name) && storage::names_equal_ignore_case(name, project);
}

// Under the settings lock, which the caller's recording and queue locks come before: when the last project
// is the changed one (ignoring case), `change(StoredSettings&)` moves it on. A save that fails is the
// answer; the folder change stays done.
template <typename Change>
base::Status follow_last_project(AppCore& core, std::string_view changed, Change&& change) {
    storage::SettingsLock held = core.lock_settings();
    if (!storage::names_equal_ignore_case(held.settings().lastProject, changed)) {
        return {};
    }
    TRY(core.update_settings_locked(held, std::forward<Change>(change)));
    return {};
}

base::Status open_folder(AppCore& core, const fs::path& folder) {
    return storage::open_in_file_manager(*core.launcher, folder);
}

// A change to one project folder, in its steps.
struct ProjectChange {
    // Refuses the change before anything is locked; none: nothing to refuse.
    std::function<base::Status(const std::string& resolved)> check = {};
    // Refused (ProjectBusy) while the project records or is processed.
    bool needs_idle = true;
    std::function<base::Status(const std::string& resolved)> act = {};
    // Moves the last project on when it was this one; none: it stays.
    std::function<base::Status(storage::StoredSettings&, const std::string& resolved)> follow = {};
    // Runs once the locks are released, before the status goes out.
    std::function<void()> unlocked = {};
};

// Resolves the project's name under the library root and runs the change: its check, then with the recording
// and queue locks held the idle test, the act and the follow. The status goes out once the locks are
// released, whatever came of the locked steps. Answers the resolved name.
base::Result<std::string> change_project(AppCore& core, const fs::path& root, std::string_view name,
                                         const ProjectChange& change) {
    auto resolved = TRY(storage::resolve_project(root, name));
    if (change.check) {
        TRY(change.check(resolved));
    }
    base::Status outcome = core.with_recording_and_queue(
        [&](const audio::RecordingSlot& slot, const std::set<fs::path>& queued) -> base::Status {
            if (change.needs_idle &&
                project_activity_of(slot, queued, resolved) != records::ProjectActivity::idle) {
                return base::fail(base::AppError::Kind::ProjectBusy, resolved);
            }
            TRY(change.act(resolved));
            if (!change.follow) {
                return {};
            }
            return follow_last_project(core, resolved, [&](storage::StoredSettings& stored) {
                return change.follow(stored, resolved);
            });
        });
    if (change.unlocked) {
        change.unlocked();
    }
    core.notify_status();
    TRY(std::move(outcome));
    return resolved;
}

}  // namespace

records::ProjectActivity project_activity_of(const audio::RecordingSlot& slot,
                                             const std::set<fs::path>& queued, std::string_view project) {
    if (slot && in_project(slot->folder, project)) {
        return records::ProjectActivity::recording;
    }
    for (const fs::path& folder : queued) {
        if (in_project(folder, project)) {
            return records::ProjectActivity::processing;
        }
    }
    return records::ProjectActivity::idle;
}

base::Result<ProjectNames> list_projects(AppCore& core) {
    return storage::scan_projects(core.settings().root);
}

base::Result<ProjectNames> archived_projects(AppCore& core) {
    const fs::path root = core.settings().root;
    auto names = TRY(storage::scan_projects(root));
    return library::keep_archived(root, names);
}

base::Result<ProjectNames> create_project(AppCore& core, std::string_view name) {
    const fs::path root = core.settings().root;
    TRY(storage::create_project_folder(root, name));
    (void)pipeline::ensure_templates(root, name);  // the project is made; its templates are a convenience
    sync_watch_folder(core);
    core.notify_status();
    return storage::scan_projects(root);
}

base::Result<ProjectNames> rename_project(AppCore& core, std::string_view from, std::string_view to) {
    const fs::path root = core.settings().root;
    const ProjectChange change{
        .check = [&](const std::string&) -> base::Status {
            TRY(storage::validate_project_name(to));
            return {};
        },
        .act = [&](const std::string& resolved) -> base::Status {
            TRY(storage::rename_project_folder(root, resolved, to));
            if (const auto watch = core.settings().watchDir) {
                // The project is renamed; its watch folder follows as it can.
                (void)library::watch::rename_or_create_folder(*watch, resolved, std::string(to));
            }
            return {};
        },
        .follow =
            [&](storage::StoredSettings& stored, const std::string&) {
                return storage::update_settings_last_project(stored, std::string(to));
            },
    };
    TRY(change_project(core, root, from, change));
    return storage::scan_projects(root);
}

base::Result<records::ProjectActivity> project_activity(AppCore& core, std::string_view name) {
    auto resolved = TRY(storage::resolve_project(core.settings().root, name));
    return core.with_recording_and_queue(
        [&](const audio::RecordingSlot& slot, const std::set<fs::path>& queued) {
            return project_activity_of(slot, queued, resolved);
        });
}

base::Result<ProjectNames> trash_project(AppCore& core, std::string_view name, const TrashMover& mover) {
    const fs::path root = core.settings().root;
    const ProjectChange change{
        .act = [&](const std::string& resolved) { return mover(root / resolved); },
        .follow =
            [&](storage::StoredSettings& stored, const std::string& resolved) {
                std::string next(inbox);
                if (storage::names_equal_ignore_case(resolved, inbox)) {
                    if (auto left = storage::scan_projects(root); left && !left->empty()) {
                        next = left->front();
                    }
                }
                return storage::update_settings_last_project(stored, std::move(next));
            },
    };
    TRY(change_project(core, root, name, change));
    return storage::scan_projects(root);
}

base::Result<ProjectNames> set_project_archived(AppCore& core, std::string_view name, bool archived) {
    const fs::path root = core.settings().root;
    ProjectChange change{
        .check = [&](const std::string& resolved) -> base::Status {
            if (archived && storage::names_equal_ignore_case(resolved, inbox)) {
                return base::fail(base::AppError::Kind::InvalidProjectName, "Inbox can't be archived");
            }
            return {};
        },
        .needs_idle = archived,
        .act =
            [&](const std::string& resolved) {
                return storage::write_archive_marker(root / resolved, archived, core.clock->now());
            },
        .unlocked = [&] { sync_watch_folder(core); },
    };
    if (archived) {
        change.follow = [](storage::StoredSettings& stored, const std::string&) {
            return storage::update_settings_last_project_inbox(stored);
        };
    }
    TRY(change_project(core, root, name, change));
    return archived_projects(core);
}

base::Status reveal_project(AppCore& core, std::string_view name) {
    const fs::path root = core.settings().root;
    auto resolved = TRY(storage::resolve_project(root, name));
    return open_folder(core, root / resolved);
}

base::Status reveal_templates(AppCore& core, const std::optional<std::string>& project) {
    const fs::path root = core.settings().root;
    if (project) {
        auto resolved = TRY(storage::resolve_project(root, *project));
        TRY(pipeline::ensure_templates(root, resolved));
        return open_folder(core, root / resolved / pipeline::templates_folder_name);
    }
    std::error_code error;
    fs::create_directories(root, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    // An old templates folder left in place is moved at the next start.
    (void)pipeline::migrate_templates_folder(root);
    const fs::path folder = root / pipeline::templates_folder_name;
    TRY(pipeline::seed_templates(folder, pipeline::builtin_template));
    return open_folder(core, folder);
}

}  // namespace quorvale::app
