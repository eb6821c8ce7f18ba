#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// update_status, check_for_update, download_update and install_update over the registered `Updates` and
// its `UpdateContext`. The status is copied in the command function; the check, the download and the
// install wait for the network or the disk, so they run on the blocking pool.
void install_update_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
