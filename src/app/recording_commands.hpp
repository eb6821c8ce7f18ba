#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The recording commands (`start_recording`, `stop_recording`, `discard_recording`) over the core, and the
// quick-start commands (`quick_start`, `quick_stop`, `quick_cancel`) over the quick-start controller. Each
// runs on the blocking pool.
void install_recording_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
