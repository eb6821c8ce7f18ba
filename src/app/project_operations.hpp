#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_core.hpp"
#include "base/error.hpp"
#include "records/records.hpp"

// The project operations over the core. A project given by name is found ignoring case and the operation
// goes on with the folder's own name. Rename, trash and archive hold the recording lock and then the queue
// lock from the busy test through the folder change and the last-project update, so a project found idle
// stays idle until it has changed; "recording-status" goes out after every lock is released. They run on
// the blocking pool.
namespace quorvale::app {

using ProjectNames = std::vector<std::string>;
// Moves a folder to the desktop's trash.
using TrashMover = std::function<base::Status(const std::filesystem::path&)>;

// "recording" when the running recording's project folder has the name (ignoring case), else
// "processing" when a queued folder's project has it, else "idle". Both are read under their locks.
records::ProjectActivity project_activity_of(const audio::RecordingSlot& slot,
                                             const std::set<std::filesystem::path>& queued,
                                             std::string_view project);

base::Result<ProjectNames> list_projects(AppCore& core);
base::Result<ProjectNames> archived_projects(AppCore& core);

// Creates the folder, seeds its templates and its import subfolder, and sends the status.
base::Result<ProjectNames> create_project(AppCore& core, std::string_view name);

// Renames an idle project; the import subfolder and the last project follow it.
base::Result<ProjectNames> rename_project(AppCore& core, std::string_view from, std::string_view to);

base::Result<records::ProjectActivity> project_activity(AppCore& core, std::string_view name);

// Moves an idle project to the trash; the last project moves on to "Inbox", or from "Inbox" to the
// newest project left.
base::Result<ProjectNames> trash_project(AppCore& core, std::string_view name, const TrashMover& mover);

// Archives an idle project ("Inbox" never) or brings one back; answers the archived names.
base::Result<ProjectNames> set_project_archived(AppCore& core, std::string_view name, bool archived);

// Opens the project folder in the file manager.
base::Status reveal_project(AppCore& core, std::string_view name);

// Opens the project's templates, seeded from the library's, or the library's own, seeded from the
// built-in texts.
base::Status reveal_templates(AppCore& core, const std::optional<std::string>& project);

}  // namespace quorvale::app
