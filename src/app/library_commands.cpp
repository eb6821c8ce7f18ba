/*
 * Connects the library commands to the operations on recordings. The simpler ones pass their
 * arguments straight to an operation on the core. Listing screenshots and reading a document are
 * coroutines instead: they do the disk work on the blocking pool, then come back to allow the
 * screenshot files through the page windows before they answer.
 */
#include "app/library_commands.hpp"

#include "app/command_states.hpp"
#include "app/library_operations.hpp"
#include "ipc/command_frame.hpp"
#include "storage/trash.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

namespace {

using Screenshots = std::vector<records::ScreenshotEntry>;

// Lets the calling window load each listed screenshot; a file that cannot be allowed is skipped.
void allow_screenshots(platform::PageWindows& pages, const Screenshots& shots) {
    // The result of each call is dropped, so one refused file neither stops the loop nor fails the
    // command.
    for (const records::ScreenshotEntry& shot : shots) {
        (void)pages.allow_asset_file(shot.path);  // a screenshot not allowed shows as a missing image
    }
}

}  // namespace

void install_library_commands(ipc::CommandDoor& door) {
    install_on_core<commands::ListRecordings>(
        door, [](AppCore& core, auto in) { return list_recordings(core, in.args.project); });
    install_on_core<commands::TrashRecording>(door, [](AppCore& core, auto in) {
        // The operation takes the mover as an argument; this is where the real trash is chosen.
        return trash_recording(core, in.args.project, in.args.folder, storage::move_to_trash);
    });
    install_on_core<commands::RevealRecording>(door, [](AppCore& core, auto in) {
        return ipc::unit_result(reveal_recording(core, in.args.project, in.args.folder));
    });
    install_on_core<commands::SetRecordingArchived>(door, [](AppCore& core, auto in) {
        return set_recording_archived(core, in.args.project, in.args.folder, in.args.archived);
    });
    ipc::install_function<commands::ListScreenshots, CommandStates>(
        door, [](CommandInput<commands::ListScreenshots> in) -> asio::awaitable<base::Result<Screenshots>> {
            const std::shared_ptr<platform::PageWindows> pages = in.state<StateKey::app>();
            // The names are moved into the closure, so the work on the pool owns its strings and
            // does not refer back to the command's input.
            auto list = [project = std::move(in.args.project), folder = std::move(in.args.folder)](
                            AppCore& core) { return list_screenshots(core, project, folder); };
            base::Result<Screenshots> shots =
                co_await ipc::run_blocking(*in.pool, in.state<StateKey::core>(), list);
            // Files are allowed only for a listing that succeeded; a failed one goes back to the
            // page as its error.
            if (shots) {
                allow_screenshots(*pages, *shots);
            }
            co_return shots;
        });
    ipc::install_function<commands::ReadRecordingFile, CommandStates>(
        door,
        [](CommandInput<commands::ReadRecordingFile> in)
            -> asio::awaitable<base::Result<records::RecordingDoc>> {
            const std::shared_ptr<platform::PageWindows> pages = in.state<StateKey::app>();
            const std::shared_ptr<AppCore>& core = in.state<StateKey::core>();
            // The screenshots are allowed before the document is read, so the page can show them with it.
            // Only an abnormal end of that listing is an answer; its failures count as no screenshots.
            auto list = [&in](AppCore& held) -> base::Result<Screenshots> {
                auto shots = list_screenshots(held, in.args.project, in.args.folder);
                // A listing error, such as a recording that cannot be located, becomes an empty
                // list here, so it is the later read that reports on the recording.
                return shots ? std::move(*shots) : Screenshots{};
            };
            base::Result<Screenshots> shots = co_await ipc::run_blocking(*in.pool, core, list);
            if (!shots) {
                co_return base::fail(std::move(shots.error()));
            }
            allow_screenshots(*pages, *shots);
            // The closure borrows the input by reference. That holds because the input is a
            // by-value parameter kept in the coroutine's frame, and the run is awaited before the
            // frame ends.
            auto read = [&in](AppCore& held) {
                return read_document(held, in.args.project, in.args.folder, in.args.doc);
            };
            co_return co_await ipc::run_blocking(*in.pool, core, read);
        });
}

}  // namespace quorvale::app
