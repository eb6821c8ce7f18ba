#pragma once

#include <memory>

#include "ipc/command_door.hpp"
#include "platform/desktop_launcher.hpp"

namespace quorvale::app {

// `app_info`, `open_settings`, `open_link` and `menu_command`. The bodies of `open_settings` and
// `menu_command` wait for the main thread, so they run on the blocking pool; `app_info` runs in the command
// function itself. `open_link` hands its fixed address to the launcher on the pool.
void install_window_commands(ipc::CommandDoor& door, std::shared_ptr<platform::DesktopLauncher> launcher);

}  // namespace quorvale::app
