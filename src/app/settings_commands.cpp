#include "app/settings_commands.hpp"

#include "app/command_states.hpp"
#include "ipc/command_frame.hpp"
#include "storage/settings_update.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_settings_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::GetSettings, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::GetSettings>) -> base::Result<records::Settings> {
            return core.settings();
        });
    ipc::install_blocking<commands::SetAutoUpdate, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetAutoUpdate> in) {
            return core.update_settings([enabled = in.args.enabled](storage::StoredSettings& stored) {
                return storage::update_settings_auto_update(stored, enabled);
            });
        });
    ipc::install_blocking<commands::RecordingStatus, CommandStates, StateKey::core>(
        door,
        [](AppCore& core, CommandInput<commands::RecordingStatus>) -> base::Result<records::RecordingStatus> {
            return core.recording_status();
        });
}

}  // namespace quorvale::app
