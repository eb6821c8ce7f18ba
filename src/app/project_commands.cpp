/*
 * Maps each project command to one operation and unpacks its arguments. Most operations answer
 * with a list of project names read after the change; the two reveal operations return a bare
 * Status, which unit_result turns into a command's answer.
 */
#include "app/project_commands.hpp"

#include "app/command_states.hpp"
#include "app/project_operations.hpp"
#include "ipc/command_frame.hpp"
#include "storage/trash.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;

void install_project_commands(ipc::CommandDoor& door) {
    install_on_core<commands::ListProjects>(door, [](AppCore& core, auto) { return list_projects(core); });
    install_on_core<commands::ArchivedProjects>(door,
                                                [](AppCore& core, auto) { return archived_projects(core); });
    install_on_core<commands::CreateProject>(
        door, [](AppCore& core, auto in) { return create_project(core, in.args.name); });
    // The old name is resolved to an existing project and the new one validated before locks are
    // taken.
    install_on_core<commands::RenameProject>(
        door, [](AppCore& core, auto in) { return rename_project(core, in.args.from, in.args.to); });
    install_on_core<commands::ProjectActivity>(
        door, [](AppCore& core, auto in) { return project_activity(core, in.args.name); });
    install_on_core<commands::TrashProject>(door, [](AppCore& core, auto in) {
        // The mover is passed in: trash_project calls it only for an idle project, with the
        // recording and queue locks held.
        return trash_project(core, in.args.name, storage::move_to_trash);
    });
    install_on_core<commands::SetProjectArchived>(door, [](AppCore& core, auto in) {
        // Whether archiving or restoring, the answer lists the archived projects, not all of them.
        return set_project_archived(core, in.args.name, in.args.archived);
    });
    install_on_core<commands::RevealProject>(
        door, [](AppCore& core, auto in) { return ipc::unit_result(reveal_project(core, in.args.name)); });
    install_on_core<commands::RevealTemplates>(door, [](AppCore& core, auto in) {
        // Without a project, this opens the templates folder at the library root.
        return ipc::unit_result(reveal_templates(core, in.args.project));
    });
}

}  // namespace quorvale::app
