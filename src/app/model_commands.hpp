#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// whisper_status, download_whisper_model, writer_status and download_writer_model: each runs its model
// operation on the blocking pool with the core.
void install_model_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
