#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The two global shortcuts (`shortcut_status`, `set_shortcut`, `screenshot_shortcut_status`,
// `set_screenshot_shortcut`) and opening at login (`autostart_status`, `set_autostart`). Every body but
// the screenshot shortcut's status runs on the blocking pool.
void install_shortcut_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
