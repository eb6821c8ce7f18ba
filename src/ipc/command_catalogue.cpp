/*
 * Finds a command by linear scan; the returned pointer refers to the catalogue's own element, not
 * a copy.
 */
#include "ipc/command_catalogue.hpp"

#include <algorithm>

namespace quorvale::ipc {

const CommandInfo* find_command(std::string_view name) {
    auto commands = command_catalogue();
    auto found = std::ranges::find(commands, name, &CommandInfo::name);
    return found == commands.end() ? nullptr : &*found;
}

}  // namespace quorvale::ipc
