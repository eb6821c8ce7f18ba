#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The settings commands: reading them, every setter of the settings page, the language, the last project
// and kind, the import folder, the hot corner and the end of onboarding; and the recording status the
// pages ask for on load (`recording_status`). Each runs its body on the blocking pool.
void install_settings_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
