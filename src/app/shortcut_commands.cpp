/*
 * Binds the IPC commands for shortcuts and opening at login to the objects that carry them out,
 * each fetched from the command states by its key. Status reads go straight to the manager, while
 * shortcut changes pass through a helper that checks, registers, saves and then notifies.
 */
#include "app/shortcut_commands.hpp"

#include "app/command_states.hpp"
#include "app/login_item.hpp"
#include "app/shortcut_managers.hpp"
#include "base/failure.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_shortcut_commands(ipc::CommandDoor& door) {
    ipc::install_blocking<commands::ShortcutStatus, CommandStates, StateKey::shortcut_manager>(
        door,
        [](ShortcutManager& manager, CommandInput<commands::ShortcutStatus>)
            -> base::Result<records::ShortcutStatus> { return manager.status(); });
    // The change needs the core besides the manager: its settings supply the other shortcut to
    // compare with, and the save and status notification go through it.
    install_on_core<commands::SetShortcut>(door, [](AppCore& core, auto in) {
        return set_quick_shortcut(*in.template state<StateKey::shortcut_manager>(), core,
                                  in.args.accelerator);
    });
    // Read under the shortcut's state lock on the runtime thread: no pool.
    ipc::install_function<commands::ScreenshotShortcutStatus, CommandStates>(
        door,
        [](CommandInput<commands::ScreenshotShortcutStatus> in)
            -> asio::awaitable<base::Result<records::ShortcutStatus>> {
            co_return in.state<StateKey::screenshot_shortcut>()->status();
        });
    // If the quick-start shortcut is stored as Control+Shift+S, asking for that key here answers
    // ShortcutInvalid before anything is registered or saved.
    install_on_core<commands::SetScreenshotShortcut>(door, [](AppCore& core, auto in) {
        return set_screenshot_shortcut(*in.template state<StateKey::screenshot_shortcut>(), core,
                                       in.args.accelerator);
    });
    ipc::install_blocking<commands::AutostartStatus, CommandStates, StateKey::login>(
        door, [](LoginItem& login, CommandInput<commands::AutostartStatus>) { return login.is_enabled(); });
    ipc::install_blocking<commands::SetAutostart, CommandStates, StateKey::login>(
        door, [](LoginItem& login, CommandInput<commands::SetAutostart> in) -> base::Result<bool> {
            // A failed change returns here; otherwise the answer is read back from the login item,
            // not echoed from the argument.
            TRY(login.set_enabled(in.args.enabled));
            return login.is_enabled();
        });
}

}  // namespace quorvale::app
