/*
 * Binds the three proxy commands to their operations on the core; only the saving one reads
 * arguments, the other two ignore what they are passed.
 */
#include "app/proxy_commands.hpp"

#include "app/command_states.hpp"
#include "app/proxy_operations.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;

void install_proxy_commands(ipc::CommandDoor& door) {
    install_on_core<commands::ProxyStatus>(door, [](AppCore& core, auto) { return proxy_status(core); });
    install_on_core<commands::SetProxy>(
        door, [](AppCore& core, auto in) { return set_proxy(core, in.args.input); });
    install_on_core<commands::TestProxy>(door, [](AppCore& core, auto) { return test_proxy_services(core); });
}

}  // namespace quorvale::app
