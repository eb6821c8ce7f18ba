#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The recording library commands: listing a project's recordings, reading a document, listing the
// screenshots (which the pages may then load), trashing and archiving recordings. Each runs its body on
// the blocking pool.
void install_library_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
