#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The four commands the door answers on the delivering thread before it returns: `languages` and the snip
// overlay's `snip_session`, `snip_ready` and `snip_finish`. None waits: the snip commands hold the snip
// state's lock for one copy or one send on a channel without a bound.
void install_synchronous_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
