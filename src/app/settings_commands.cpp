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
    ipc::install_blocking<commands::SetAutoUpdate, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetAutoUpdate> in) {
            return core.update_settings([enabled = in.args.enabled](storage::StoredSettings& stored) {
                return storage::update_settings_auto_update(stored, enabled);
            });
        });
    ipc::install_blocking<commands::SetRoot, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetRoot> in) {
            return set_root(core, std::move(in.args.root));
        });
    ipc::install_blocking<commands::SetLanguage, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetLanguage> in) {
            return set_language(core, std::move(in.args.language));
        });
    ipc::install_blocking<commands::SetLast, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetLast> in) {
            return set_last(core, std::move(in.args.project), in.args.kind);
        });
    ipc::install_blocking<commands::SetShareDefaults, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetShareDefaults> in) {
            return set_share_defaults(core, in.args.defaults.format);
        });
    ipc::install_blocking<commands::SetOfferDownloads, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetOfferDownloads> in) {
            return set_offer_downloads(core, in.args.enabled);
        });
    ipc::install_blocking<commands::SetScreenshotPrefs, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetScreenshotPrefs> in) {
            return set_screenshot_prefs(core, in.args.placement, in.args.links);
        });
    ipc::install_blocking<commands::SetPipelineSettings, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetPipelineSettings> in) {
            return set_pipeline_settings(core, in.args.input);
        });
    ipc::install_blocking<commands::SetWatch, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::SetWatch> in) {
            std::optional<std::filesystem::path> folder;
            if (in.args.dir) {
                folder = std::filesystem::path(std::move(*in.args.dir));
            }
            return set_watch(core, std::move(folder), in.args.on, in.args.kind);
        });
    ipc::install_blocking<commands::RevealWatchFolder, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::RevealWatchFolder>) {
            return ipc::unit_result(reveal_watch_folder(core));
        });
}

void install_hot_corner(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::HotCornerStatus, CommandStates, StateKey::core>(
        door,
        [](AppCore& core,
           CommandInput<commands::HotCornerStatus> in) -> base::Result<records::HotCornerStatus> {
            return hot_corner_status(*in.state<StateKey::rt>(), core.settings());
        });
    ipc::install_blocking<commands::SetHotCorner, CommandStates, StateKey::core>(
        door,
        [](AppCore& core, CommandInput<commands::SetHotCorner> in) -> base::Result<records::HotCornerStatus> {
            HotCornerRuntime& runtime = *in.state<StateKey::rt>();
            TRY(hot_corner_set(runtime, core, in.args.cfg));
            return hot_corner_status(runtime, core.settings());
        });
}

}  // namespace

void install_settings_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::GetSettings, CommandStates, StateKey::core>(
        door, [](AppCore& core, CommandInput<commands::GetSettings>) -> base::Result<records::Settings> {
            return core.settings();
        });
    ipc::install_blocking<commands::RecordingStatus, CommandStates, StateKey::core>(
        door,
        [](AppCore& core, CommandInput<commands::RecordingStatus>) -> base::Result<records::RecordingStatus> {
            return core.recording_status();
        });
    install_setters(door);
    install_hot_corner(door);
    ipc::install_function<commands::FinishWelcome, CommandStates>(
        door, [](CommandInput<commands::FinishWelcome> in) -> asio::awaitable<base::Result<ipc::Unit>> {
            platform::ShellHandle app = in.state<StateKey::app>();
            auto body = [](platform::Shell& shell) -> base::Result<ipc::Unit> {
                finish_welcome_body(shell);
                return ipc::Unit{};
            };
            co_return co_await ipc::run_blocking(*in.pool, std::move(app), body);
        });
}

}  // namespace quorvale::app
