#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "json/value.hpp"
#include "platform/shell.hpp"
#include "platform/window_entry.hpp"

namespace quorvale::platform {

// A command from a page: its window, the command's name and its arguments, read from the page's message
// once (any JSON value: the command judges it). The handler answers exactly once through `reply`, from
// any thread: success with the result's JSON text, or failure with the error's.
struct CommandCall {
    std::string window;
    std::string command;
    json::Value arguments;
    std::function<void(bool ok, std::string answer)> reply;
};

// What the program hands the shell before it is built. Each listener is called on the main thread with the
// running application's handle; an absent listener is not called.
struct ShellConfig {
    AppContext context;
    std::function<void(const ShellHandle& app, CommandCall call)> invoke;
    std::function<void(const ShellHandle& app, std::string_view label, const WindowEvent& event)>
        window_event;
    std::function<void(const ShellHandle& app, std::string_view menu_id)> menu_event;
    std::function<void(const ShellHandle& app, ShortcutKey key, ShortcutState state)> shortcut_event;
    // The set-up hook: runs on the main thread while the shell is built, before any window or command is
    // live. Its error makes the build fail.
    std::function<base::Status(const ShellHandle& app)> setup;
    // Runs once on the main thread when the event loop reports the final exit.
    std::function<void(const ShellHandle& app)> exit_hook;
    // A request from outside to end the program (SIGINT, SIGTERM or SIGHUP), to be answered by the
    // program's own quit. Only the first is passed on: a second such signal ends the program at once.
    // Without a listener the signals keep their default effect.
    std::function<void(const ShellHandle& app)> quit_requested;
};

// Builds the running application from the configuration.
class ShellBuilder {
public:
    virtual ~ShellBuilder() = default;
    // Builds the shell and runs the set-up hook; its error, or the shell's own, fails the build, and then
    // the states registered so far are dropped.
    virtual base::Result<ShellHandle> build(ShellConfig config) = 0;
    // Runs the event loop on the calling (main) thread until exit; then the exit hook; returns the status.
    virtual int run(const ShellHandle& app) = 0;
};

}  // namespace quorvale::platform
