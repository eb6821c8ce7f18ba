#pragma once

#include <memory>

#include "ipc/command_door.hpp"
#include "platform/desktop_launcher.hpp"

namespace quorvale::app {

// `app_info`, `open_settings`, `open_link` and `menu_command`, each run in the command function itself;
// their window operations wait for the main thread. `open_link` hands its fixed address to the launcher.
void install_window_commands(ipc::CommandDoor& door, std::shared_ptr<platform::DesktopLauncher> launcher);

}  // namespace quorvale::app
