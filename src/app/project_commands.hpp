#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The project commands: listing, creating, renaming, archiving, trashing and showing projects, what a
// project is busy with, and opening the templates. Each runs its body on the blocking pool.
void install_project_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
