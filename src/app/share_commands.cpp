/*
 * Wires the share dialog's commands to the share operations. Preview, mail and export move their
 * arguments into a closure and await it on the blocking pool, since they read files and may wait
 * for a dialog. Mail and export need both the shell and the core there, so the two travel together
 * in one shared object. The share sheet and the HTML conversion touch no state and answer
 * directly.
 */
#include "app/share_commands.hpp"

#include <memory>
#include <string>

#include "app/command_states.hpp"
#include "app/share_operations.hpp"
#include "ipc/command_frame.hpp"
#include "library/share/markdown_html.hpp"
#include "library/share/share_markdown.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

namespace {

// The window's application and the core, for a body that needs both on the pool.
struct ShareStates {
    // Owning handles, so the shell and the core both outlive the pool work even if the command's
    // own input is gone by then.
    platform::ShellHandle app;
    std::shared_ptr<AppCore> core;
};

// run_blocking passes one state object to its body, so the two handles are bundled into one. It is
// a template because each command has its own input type.
template <typename C>
std::shared_ptr<ShareStates> share_states(const CommandInput<C>& in) {
    return std::make_shared<ShareStates>(
        ShareStates{in.template state<StateKey::app>(), in.template state<StateKey::core>()});
}

}  // namespace

void install_share_commands(ipc::CommandDoor& door) {
    ipc::install_function<commands::SharePreview, CommandStates>(
        door,
        [](CommandInput<commands::SharePreview> in) -> asio::awaitable<base::Result<records::SharePreview>> {
            // Taken before the wait and held across it, since the page windows are needed again
            // once the preview is back.
            const std::shared_ptr<platform::PageWindows> pages = in.state<StateKey::app>();
            // The names are moved into the closure, which owns them while it runs on the pool.
            // share_preview only gets views of them.
            auto work = [project = std::move(in.args.project), folder = std::move(in.args.folder)](
                            AppCore& core) { return share_preview(core, project, folder); };
            // The core is enough for this body. The page windows are used after the wait, when the
            // list of screenshots is known.
            auto preview = co_await ipc::run_blocking(*in.pool, in.state<StateKey::core>(), work);
            if (preview) {
                // The page shows the screenshots themselves as thumbnails; nothing else is let through.
                for (const records::ShareShot& shot : preview->shots) {
                    // A screenshot not allowed shows as a missing thumbnail.
                    (void)pages->allow_asset_file(shot.path);
                }
            }
            co_return preview;
        });
    ipc::install_function<commands::ShareSheet, CommandStates>(
        door, [](CommandInput<commands::ShareSheet>) -> asio::awaitable<base::Result<records::ShareResult>> {
            // The command stays in the page's command set; this answer is the one its callers expect.
            co_return base::fail(base::io_error("The share sheet is only available on macOS"));
        });
    ipc::install_function<commands::EmailRecording, CommandStates>(
        door,
        [](CommandInput<commands::EmailRecording> in) -> asio::awaitable<base::Result<records::ShareResult>> {
            // The options belong to the closure and the launcher to the core, so the references
            // passed on stay valid for the whole task.
            auto work = [options = std::move(in.args.opts)](ShareStates& held) {
                return email_recording_task(*held.app, *held.core, *held.core->launcher, options);
            };
            co_return co_await ipc::run_blocking(*in.pool, share_states(in), work);
        });
    // The answer has three forms: an error, an empty optional when the user cancels the dialog, or
    // the written file. A cancelled export is therefore a success to the page.
    ipc::install_function<commands::ExportRecording, CommandStates>(
        door,
        [](CommandInput<commands::ExportRecording> in)
            -> asio::awaitable<base::Result<std::optional<records::ShareResult>>> {
            auto work = [options = std::move(in.args.opts)](ShareStates& held) {
                return export_recording_task(*held.app, *held.core, *held.core->launcher, options);
            };
            co_return co_await ipc::run_blocking(*in.pool, share_states(in), work);
        });
    // Works on the markdown sent with the command alone. No recording is looked up, so the busy
    // check of the other share commands does not apply, and text from a recording in progress is
    // converted too.
    ipc::install_function<commands::FormattedHtml, CommandStates>(
        door, [](CommandInput<commands::FormattedHtml> in) -> asio::awaitable<base::Result<std::string>> {
            // The callback says no to each name it is asked about, and the HTML step is given
            // NoImages to match, so neither step is offered an image.
            const std::string text =
                library::share::share_markdown(in.args.markdown, [](std::string_view) { return false; });
            co_return library::share::markdown_to_html(text, library::share::NoImages{});
        });
}

}  // namespace quorvale::app
