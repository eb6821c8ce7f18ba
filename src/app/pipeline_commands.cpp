/*
 * Sends existing recordings back into the pipeline queue. Retry and rewrite share queue_again,
 * which takes a checked job from the core, adjusts it and queues it; retranscription uses the
 * core's own method, which also needs the audio file and a language.
 */
#include "app/pipeline_commands.hpp"

#include "app/command_states.hpp"
#include "base/failure.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::Unit;

namespace {

// Checks the recording, lets `change` adjust its job, and queues it.
template <typename Change>
base::Result<Unit> queue_again(AppCore& core, std::string_view project, std::string_view folder,
                               Change change) {
    // With false, a recording that has a transcript but no audio still passes the check.
    auto job = TRY(core.check_recording_files(project, folder, false));
    change(job);
    // This false marks the job as not coming from an import, so it doesn't wait for the import
    // lock.
    return ipc::unit_result(core.queue_pipeline(std::move(job), false));
}

}  // namespace

void install_pipeline_commands(ipc::CommandDoor& door) {
    install_on_core<commands::RetryPipeline>(door, [](AppCore& core, auto in) {
        // Nothing is changed, so the run keeps the kind read from the recording's stored state.
        return queue_again(core, in.args.project, in.args.folder, [](pipeline::PipelineJob&) {});
    });
    install_on_core<commands::RewriteRecording>(door, [](AppCore& core, auto in) {
        return queue_again(core, in.args.project, in.args.folder,
                           [kind = in.args.kind](pipeline::PipelineJob& job) { job.kind = kind; });
    });
    install_on_core<commands::RetranscribeRecording>(door, [](AppCore& core, auto in) {
        return ipc::unit_result(
            core.retranscribe_recording(in.args.project, in.args.folder, in.args.language));
    });
}

}  // namespace quorvale::app
