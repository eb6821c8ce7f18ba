#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// `permissions_status` and `request_permission`, each on the blocking pool over the core's consent store.
void install_permission_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
