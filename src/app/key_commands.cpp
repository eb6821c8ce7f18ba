#include "app/key_commands.hpp"

#include "app/command_states.hpp"
#include "app/key_operations.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_key_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::ApiKeyStatus, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::ApiKeyStatus>) { return api_key_status(core); });
    ipc::install_blocking<commands::SetApiKey, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetApiKey> in) {
            return set_api_key(core, in.args.provider, in.args.key);
        });
    ipc::install_blocking<commands::ClearApiKey, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::ClearApiKey> in) {
            return clear_api_key(core, in.args.provider);
        });
}

}  // namespace quorvale::app
