#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The share dialog's commands: `share_preview`, `share_sheet`, `email_recording`, `export_recording` and
// `formatted_html`. The first, the mail and the export run on the blocking pool; the share sheet's refusal
// and the clipboard's HTML are answered on the runtime worker.
void install_share_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
