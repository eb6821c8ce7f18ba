#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// `proxy_status`, `set_proxy` and `test_proxy`, each on the blocking pool.
void install_proxy_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
