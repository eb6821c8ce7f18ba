#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// `search` over the library on the blocking pool; a newer search makes a running one stop early.
void install_search_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
