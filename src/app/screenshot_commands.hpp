#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// `take_screenshot`: the screenshot flow on the blocking pool.
void install_screenshot_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
