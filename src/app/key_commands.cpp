/*
 * Binds the three API key commands to the operations on the key store, handing over the command's
 * arguments and answering with whatever status or error the operation gives.
 */
#include "app/key_commands.hpp"

#include "app/command_states.hpp"
#include "app/key_operations.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;

void install_key_commands(ipc::CommandDoor& door) {
    install_on_core<commands::ApiKeyStatus>(door, [](AppCore& core, auto) { return api_key_status(core); });
    install_on_core<commands::SetApiKey>(
        door, [](AppCore& core, auto in) { return set_api_key(core, in.args.provider, in.args.key); });
    install_on_core<commands::ClearApiKey>(
        door, [](AppCore& core, auto in) { return clear_api_key(core, in.args.provider); });
}

}  // namespace quorvale::app
