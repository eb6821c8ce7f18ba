#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The commands that send a finished recording through the pipeline again: `retry_pipeline`,
// `rewrite_recording` and `retranscribe_recording`. Each answers once the job is queued, on the blocking
// pool.
void install_pipeline_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
