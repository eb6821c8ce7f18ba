/*
 * Binds the four model commands to their operations through install_on_core. No handler reads its
 * input, because each command already names its store. The status operations return a plain
 * status, while the downloads return a Result that can carry an error.
 */
#include "app/model_commands.hpp"

#include "app/command_states.hpp"
#include "app/model_operations.hpp"
#include "ipc/command_frame.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;

void install_model_commands(ipc::CommandDoor& door) {
    install_on_core<commands::WhisperStatus>(door, [](AppCore& core, auto) { return whisper_status(core); });
    install_on_core<commands::DownloadWhisperModel>(
        door, [](AppCore& core, auto) { return download_whisper_model(core); });
    install_on_core<commands::WriterStatus>(door, [](AppCore& core, auto) { return writer_status(core); });
    install_on_core<commands::DownloadWriterModel>(
        door, [](AppCore& core, auto) { return download_writer_model(core); });
}

}  // namespace quorvale::app
