/*
 * Connects the recording and quick-start commands to the objects that carry them out. Start, stop
 * and discard go straight to the AppCore, while the quick commands go to the QuickController. The
 * handlers keep no state: they check or convert what passes through and turn the outcome into the
 * command's reply.
 */
#include "app/recording_commands.hpp"

#include "app/command_states.hpp"
#include "base/failure.hpp"
#include "storage/project_names.hpp"
#include "text/unicode.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;
using ipc::Unit;

void install_recording_commands(ipc::CommandDoor& door) {
    install_on_core<commands::StartRecording>(door,
                                              [](AppCore& core, auto) { return core.start_recording(); });
    install_on_core<commands::StopRecording>(
        door, [](AppCore& core, auto) -> base::Result<records::StopResult> {
            auto stopped = TRY(core.stop_recording());
            // The reply carries text, so the conversion is lossy: a path that is not valid UTF-8
            // still gets an answer, though that text may not lead back to the folder.
            return records::StopResult{text::utf8_lossy(stopped.native())};
        });
    install_on_core<commands::DiscardRecording>(
        door, [](AppCore& core, auto) { return ipc::unit_result(core.discard_recording()); });

    ipc::install_blocking<commands::QuickStart, CommandStates, StateKey::quick_controller>(
        door, [](QuickController& controller, CommandInput<commands::QuickStart> in) -> base::Result<Unit> {
            // A rejected name returns here, before the controller has seen the request.
            TRY(storage::validate_project_name(in.args.project));
            return ipc::unit_result(controller.quick_start(std::move(in.args.project), in.args.kind));
        });
    ipc::install_blocking<commands::QuickStop, CommandStates, StateKey::quick_controller>(
        door, [](QuickController& controller, CommandInput<commands::QuickStop>) {
            return ipc::unit_result(controller.quick_stop());
        });
    ipc::install_blocking<commands::QuickCancel, CommandStates, StateKey::quick_controller>(
        door, [](QuickController& controller, CommandInput<commands::QuickCancel>) -> base::Result<Unit> {
            // The command answers success whatever the cancel did.
            controller.quick_cancel();
            return Unit{};
        });
}

}  // namespace quorvale::app
