#include "app/model_commands.hpp"

#include "app/command_states.hpp"
#include "app/model_operations.hpp"
#include "ipc/command_frame.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_model_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::WhisperStatus, CommandStates, StateKey::core>(
        door,
        [](AppCore& core, CommandInput<commands::WhisperStatus>) -> base::Result<records::WhisperStatus> {
            return whisper_status(core);
        });
    ipc::install_blocking<commands::DownloadWhisperModel, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::DownloadWhisperModel>) {
            return download_whisper_model(core);
        });
    ipc::install_blocking<commands::WriterStatus, CommandStates, StateKey::core>(
        door,
        [](AppCore& core, CommandInput<commands::WriterStatus>) -> base::Result<records::WhisperStatus> {
            return writer_status(core);
        });
    ipc::install_blocking<commands::DownloadWriterModel, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::DownloadWriterModel>) {
            return download_writer_model(core);
        });
}

}  // namespace quorvale::app
