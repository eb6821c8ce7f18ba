/*
 * Binds four commands to the door as small functions that take typed input and return a typed
 * answer. The three snip commands look up the shared `snipper` state when they are called, so
 * installing them does not need that state yet.
 */
#include "app/synchronous_commands.hpp"

#include "app/command_states.hpp"
#include "ipc/command_frame.hpp"
#include "storage/languages.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_synchronous_commands(ipc::CommandDoor& door) {
    // Each entry is copied into strings the answer owns, in the order `languages_by_name` gives
    // them.
    ipc::install_function<commands::Languages, CommandStates>(door, [](CommandInput<commands::Languages>) {
        std::vector<records::Language> languages;
        for (const auto& entry : storage::languages_by_name()) {
            languages.push_back({std::string(entry.code), std::string(entry.name)});
        }
        return languages;
    });
    ipc::install_function<commands::SnipSession, CommandStates>(
        door,
        [](CommandInput<commands::SnipSession> in) { return in.state<StateKey::snipper>()->current(); });
    ipc::install_function<commands::SnipReady, CommandStates>(door, [](CommandInput<commands::SnipReady> in) {
        in.state<StateKey::snipper>()->ready(in.args.id);
        return ipc::Unit{};
    });
    ipc::install_function<commands::SnipFinish, CommandStates>(
        door, [](CommandInput<commands::SnipFinish> in) {
            // The area can be moved out because the input is not used again.
            in.state<StateKey::snipper>()->finish(in.args.id, std::move(in.args.area));
            return ipc::Unit{};
        });
}

}  // namespace quorvale::app
