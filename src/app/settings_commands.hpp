#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The settings commands built on the update frame alone: `get_settings` and `set_auto_update`, and the
// recording status the pages ask for on load (`recording_status`). Each runs on the blocking pool.
void install_settings_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
