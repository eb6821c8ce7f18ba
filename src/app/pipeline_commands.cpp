#include "app/pipeline_commands.hpp"

#include "app/command_states.hpp"
#include "base/failure.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;
using ipc::Unit;

namespace {

// Checks the recording, lets `change` adjust its job, and queues it.
template <typename Change>
base::Result<Unit> queue_again(AppCore& core, std::string_view project, std::string_view folder,
                               Change change) {
    auto job = TRY(core.check_recording_files(project, folder, false));
    change(job);
    return ipc::unit_result(core.queue_pipeline(std::move(job), false));
}

}  // namespace

void install_pipeline_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::RetryPipeline, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::RetryPipeline> in) {
            return queue_again(core, in.args.project, in.args.folder, [](pipeline::PipelineJob&) {});
        });
    ipc::install_blocking<commands::RewriteRecording, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::RewriteRecording> in) {
            return queue_again(core, in.args.project, in.args.folder,
                               [kind = in.args.kind](pipeline::PipelineJob& job) { job.kind = kind; });
        });
    ipc::install_blocking<commands::RetranscribeRecording, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::RetranscribeRecording> in) {
            return ipc::unit_result(
                core.retranscribe_recording(in.args.project, in.args.folder, in.args.language));
        });
}

}  // namespace quorvale::app
