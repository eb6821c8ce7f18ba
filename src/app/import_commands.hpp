#pragma once

#include "ipc/command_door.hpp"

namespace quorvale::app {

// The import sheet's commands (`probe_import`, `import_recordings`, `take_import_offers`) on the blocking
// pool, and `suggested_watch_folder`, answered from the command function itself.
void install_import_commands(ipc::CommandDoor& door);

}  // namespace quorvale::app
