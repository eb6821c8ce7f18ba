#pragma once

#include <cstddef>
#include <memory>

#include "ipc/command_door.hpp"
#include "ipc/command_runtime.hpp"
#include "platform/desktop_launcher.hpp"
#include "platform/shell_builder.hpp"

namespace quorvale::app {

// The program's commands: the runtime they run on and the door with every command function built so far.
// The shells hand each page's call to invoke, on the main thread.
//
// Threading: invoke runs on the delivering thread and never blocks; answers come from any thread through
// the call's reply, which the shell carries back to the calling window in order. The object outlives the
// shell's last call: the program's entry holds it for the whole run.
class AppCommands {
public:
    // `launcher` opens the fixed web pages of `open_link`.
    explicit AppCommands(std::size_t workers = 2, std::shared_ptr<platform::DesktopLauncher> launcher =
                                                      platform::make_desktop_launcher());

    // Takes the call; a name no command has is answered "Command {} not found" as a plain string.
    void invoke(const platform::ShellHandle& app, platform::CommandCall call);

    ipc::CommandDoor& door() { return door_; }

private:
    ipc::CommandRuntime runtime_;
    ipc::CommandDoor door_;
};

}  // namespace quorvale::app
