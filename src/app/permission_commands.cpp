#include "app/permission_commands.hpp"

#include "app/command_states.hpp"
#include "app/permission_operations.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_permission_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::PermissionsStatus, CommandStates, StateKey::core>(
        door,
        [](AppCore& core, CommandInput<commands::PermissionsStatus>)
            -> base::Result<records::PermissionsStatus> { return mic_permission_status(*core.consent); });
    ipc::install_blocking<commands::RequestPermission, CommandStates, StateKey::core>(
        door,
        [](AppCore& core,
           CommandInput<commands::RequestPermission> in) -> base::Result<records::PermissionsStatus> {
            return request_permission_body(*core.consent, core.open_privacy_page, in.args.kind);
        });
}

}  // namespace quorvale::app
