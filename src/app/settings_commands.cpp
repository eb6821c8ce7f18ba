/*
 * Connects the settings commands of the pages to the code that carries them out. Most handlers
 * only unpack the command's arguments and pass them to a setter of settings_operations or straight
 * to AppCore, whose result becomes the command's answer, so checks and refusals live there. The
 * hot corner handlers also work on a runtime object kept in the command states. FinishWelcome is
 * wired by hand, because its body needs the shell and not the core.
 */
#include "app/settings_commands.hpp"

#include "app/command_states.hpp"
#include "app/hot_corner_runtime.hpp"
#include "app/settings_operations.hpp"
#include "app/windows.hpp"
#include "base/failure.hpp"
#include "ipc/command_frame.hpp"
#include "storage/settings_update.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

namespace {

void install_setters(ipc::CommandDoor& door) {
    install_on_core<commands::SetAutoUpdate>(door, [](AppCore& core, auto in) {
        // The flag is copied into the closure, so the update depends on nothing else from the
        // command's input. This setter has no input check, which is why it needs no function in
        // settings_operations.
        return core.update_settings([enabled = in.args.enabled](storage::StoredSettings& stored) {
            return storage::update_settings_auto_update(stored, enabled);
        });
    });
    install_on_core<commands::SetRoot>(
        door, [](AppCore& core, auto in) { return set_root(core, std::move(in.args.root)); });
    install_on_core<commands::SetLanguage>(
        door, [](AppCore& core, auto in) { return set_language(core, std::move(in.args.language)); });
    install_on_core<commands::SetLast>(door, [](AppCore& core, auto in) {
        return set_last(core, std::move(in.args.project), in.args.kind);
    });
    install_on_core<commands::SetShareDefaults>(
        door, [](AppCore& core, auto in) { return set_share_defaults(core, in.args.defaults.format); });
    install_on_core<commands::SetOfferDownloads>(
        door, [](AppCore& core, auto in) { return set_offer_downloads(core, in.args.enabled); });
    install_on_core<commands::SetScreenshotPrefs>(door, [](AppCore& core, auto in) {
        return set_screenshot_prefs(core, in.args.placement, in.args.links);
    });
    install_on_core<commands::SetPipelineSettings>(
        door, [](AppCore& core, auto in) { return set_pipeline_settings(core, in.args.input); });
    install_on_core<commands::SetWatch>(door, [](AppCore& core, auto in) {
        // A command without a dir leaves the optional empty. set_watch then skips its path checks
        // and saves the record with no folder, while on and kind are still passed along.
        std::optional<std::filesystem::path> folder;
        if (in.args.dir) {
            folder = std::filesystem::path(std::move(*in.args.dir));
        }
        return set_watch(core, std::move(folder), in.args.on, in.args.kind);
    });
    // reveal_watch_folder answers with a bare status, so unit_result turns it into the valueless
    // answer the command needs.
    install_on_core<commands::RevealWatchFolder>(
        door, [](AppCore& core, auto) { return ipc::unit_result(reveal_watch_folder(core)); });
}

void install_hot_corner(ipc::CommandDoor& door) {
    install_on_core<commands::HotCornerStatus>(door, [](AppCore& core, auto in) {
        return hot_corner_status(*in.template state<StateKey::hot_corner>(), core.settings());
    });
    install_on_core<commands::SetHotCorner>(
        door, [](AppCore& core, auto in) -> base::Result<records::HotCornerStatus> {
            HotCornerRuntime& runtime = *in.template state<StateKey::hot_corner>();
            // A refused change leaves here with its error. The status is built only after a
            // success, and from settings read afresh, so the page sees the configuration as it
            // stands after the change.
            TRY(hot_corner_set(runtime, core, in.args.cfg));
            return hot_corner_status(runtime, core.settings());
        });
}

}  // namespace

void install_settings_commands(ipc::CommandDoor& door) {
    install_on_core<commands::GetSettings>(door, [](AppCore& core, auto) { return core.settings(); });
    install_on_core<commands::RecordingStatus>(door,
                                               [](AppCore& core, auto) { return core.recording_status(); });
    install_setters(door);
    install_hot_corner(door);
    ipc::install_function<commands::FinishWelcome, CommandStates>(
        door, [](CommandInput<commands::FinishWelcome> in) -> asio::awaitable<base::Result<ipc::Unit>> {
            // The handle is this coroutine's own, and is moved into the pool call, so the shell
            // stays alive while the body runs on the other thread.
            platform::ShellHandle app = in.state<StateKey::app>();
            // finish_welcome_body reports no outcome, so the command answers success once that
            // body has returned. The lambda captures nothing and gets the shell from run_blocking.
            auto body = [](platform::Shell& shell) -> base::Result<ipc::Unit> {
                finish_welcome_body(shell);
                return ipc::Unit{};
            };
            co_return co_await ipc::run_blocking(*in.pool, std::move(app), body);
        });
}

}  // namespace quorvale::app
