#include "app/proxy_commands.hpp"

#include "app/command_states.hpp"
#include "app/proxy_operations.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_proxy_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::ProxyStatus, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::ProxyStatus>) -> base::Result<records::ProxyStatus> {
            return proxy_status(core);
        });
    ipc::install_blocking<commands::SetProxy, CommandStates, StateKey::core>(
        door,
        [](AppCore& core, CommandInput<commands::SetProxy> in) { return set_proxy(core, in.args.input); });
    ipc::install_blocking<commands::TestProxy, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::TestProxy>) { return test_proxy_services(core); });
}

}  // namespace quorvale::app
