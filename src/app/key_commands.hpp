#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// `api_key_status`, `set_api_key` and `clear_api_key`, each on the blocking pool. No answer carries a key.
void install_key_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
