#pragma once

#include "app/app_core.hpp"
#include "app/hot_corner_runtime.hpp"
#include "app/login_item.hpp"
#include "app/quick_controller.hpp"
#include "app/shortcut_managers.hpp"
#include "ipc/command_frame.hpp"
#include "library/snip/snipper.hpp"
#include "net/update/updates.hpp"

namespace quorvale::app {

// The type each command parameter of a shared state is found by in the registry. A state whose type is
// not named here cannot be taken yet: a command that needs one does not compile.
struct CommandStates {
    template <ipc::StateKey K>
    struct Of;
};
template <>
struct CommandStates::Of<ipc::StateKey::core> {
    using type = AppCore;
};
// The calling window's application, as a blocking body receives it.
template <>
struct CommandStates::Of<ipc::StateKey::app> {
    using type = platform::Shell;
};
template <>
struct CommandStates::Of<ipc::StateKey::hot_corner> {
    using type = HotCornerRuntime;
};
template <>
struct CommandStates::Of<ipc::StateKey::quick_controller> {
    using type = QuickController;
};
template <>
struct CommandStates::Of<ipc::StateKey::shortcut_manager> {
    using type = ShortcutManager;
};
template <>
struct CommandStates::Of<ipc::StateKey::screenshot_shortcut> {
    using type = ScreenshotShortcut;
};
template <>
struct CommandStates::Of<ipc::StateKey::login> {
    using type = LoginItem;
};
template <>
struct CommandStates::Of<ipc::StateKey::updates> {
    using type = net::update::Updates;
};
template <>
struct CommandStates::Of<ipc::StateKey::snipper> {
    using type = library::Snipper;
};

template <typename C>
using CommandInput = ipc::Input<C, CommandStates>;

// Installs command C with a body that runs on the blocking pool with the core: `(AppCore&, CommandInput<C>)`
// answering what becomes a `base::Result<typename C::Result>`.
template <typename C, typename Body>
void install_on_core(ipc::CommandDoor& door, Body body) {
    ipc::install_blocking<C, CommandStates, ipc::StateKey::core>(
        door,
        [body = std::move(body)](AppCore& core, CommandInput<C> in) -> base::Result<typename C::Result> {
            return body(core, std::move(in));
        });
}

}  // namespace quorvale::app
