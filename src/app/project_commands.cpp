#include "app/project_commands.hpp"

#include "app/command_states.hpp"
#include "app/project_operations.hpp"
#include "ipc/command_frame.hpp"
#include "storage/trash.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_project_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::ListProjects, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::ListProjects>) { return list_projects(core); });
    ipc::install_blocking<commands::ArchivedProjects, CommandStates, StateKey::core>(
        door,
        [](AppCore& core, CommandInput<commands::ArchivedProjects>) { return archived_projects(core); });
    ipc::install_blocking<commands::CreateProject, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::CreateProject> in) {
            return create_project(core, in.args.name);
        });
    ipc::install_blocking<commands::RenameProject, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::RenameProject> in) {
            return rename_project(core, in.args.from, in.args.to);
        });
    ipc::install_blocking<commands::ProjectActivity, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::ProjectActivity> in) {
            return project_activity(core, in.args.name);
        });
    ipc::install_blocking<commands::TrashProject, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::TrashProject> in) {
            return trash_project(core, in.args.name, storage::move_to_trash);
        });
    ipc::install_blocking<commands::SetProjectArchived, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetProjectArchived> in) {
            return set_project_archived(core, in.args.name, in.args.archived);
        });
    ipc::install_blocking<commands::RevealProject, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::RevealProject> in) {
            return ipc::unit_result(reveal_project(core, in.args.name));
        });
    ipc::install_blocking<commands::RevealTemplates, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::RevealTemplates> in) {
            return ipc::unit_result(reveal_templates(core, in.args.project));
        });
}

}  // namespace quorvale::app
