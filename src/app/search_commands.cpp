/*
 * Runs a search request on the library under the current root, which is read from the settings for
 * each search.
 */
#include "app/search_commands.hpp"

#include "app/command_states.hpp"
#include "ipc/command_frame.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;

void install_search_commands(ipc::CommandDoor& door) {
    install_on_core<commands::Search>(door, [](AppCore& core, auto in) {
        return core.library_search().run(core.settings().root, in.args.request);
    });
}

}  // namespace quorvale::app
