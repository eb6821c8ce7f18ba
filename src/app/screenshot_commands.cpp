/*
 * Registers the screenshot command as a coroutine that awaits the flow on the pool, since the flow
 * blocks its thread while the user chooses an area.
 */
#include "app/screenshot_commands.hpp"

#include "app/command_states.hpp"
#include "app/screenshot_flow.hpp"
#include "ipc/command_frame.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_screenshot_commands(ipc::CommandDoor& door) {
    ipc::install_function<commands::TakeScreenshot, CommandStates>(
        door,
        [](CommandInput<commands::TakeScreenshot> in)
            -> asio::awaitable<base::Result<std::optional<records::ScreenshotTaken>>> {
            // A shared copy of the handle, so the work does not depend on the command's input.
            auto app = std::make_shared<platform::ShellHandle>(in.state<StateKey::app>());
            auto work = [](platform::ShellHandle& held) { return take_screenshot_flow(held); };
            co_return co_await ipc::run_blocking(*in.pool, std::move(app), work);
        });
}

}  // namespace quorvale::app
