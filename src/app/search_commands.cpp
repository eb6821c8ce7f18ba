#include "app/search_commands.hpp"

#include "app/command_states.hpp"
#include "ipc/command_frame.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_search_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::Search, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::Search> in) {
            return core.library_search().run(core.settings().root, in.args.request);
        });
}

}  // namespace quorvale::app
