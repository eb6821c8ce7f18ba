/*
 * Connects the two permission commands to functions that take just the parts of the core they use:
 * the consent store and, for a request, the privacy page opener and the permission kind.
 */
#include "app/permission_commands.hpp"

#include "app/command_states.hpp"
#include "app/permission_operations.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;

void install_permission_commands(ipc::CommandDoor& door) {
    install_on_core<commands::PermissionsStatus>(
        door, [](AppCore& core, auto) { return mic_permission_status(*core.consent); });
    install_on_core<commands::RequestPermission>(door, [](AppCore& core, auto in) {
        return request_permission_body(*core.consent, core.open_privacy_page, in.args.kind);
    });
}

}  // namespace quorvale::app
