#pragma once

#include <array>
#include <functional>
#include <vector>

#include "ipc/command_call.hpp"
#include "ipc/command_runtime.hpp"
#include "ipc/commands.hpp"
#include "platform/shell_builder.hpp"

namespace quorvale::ipc {

// The one dispatcher of the program's commands. It matches the name exactly and hands the call to that
// command's function: a synchronous one answers before dispatch returns, any other is started as a task of
// its own on the runtime and answers later. A name whose function is not installed is not taken, like a
// name no command has; the program installs every command's function before its first call.
//
// Threading: functions are installed before the first call and never change afterwards; dispatch runs on
// the thread that delivers the call, takes no lock and never blocks.
class CommandDoor {
public:
    using Function = std::function<void(Call call)>;

    explicit CommandDoor(CommandRuntime& runtime) : runtime_(runtime) {}

    // True when the name is a command's: the call has been taken and will be answered exactly once. False for
    // any other name: the call is left as it was, for the shell to refuse.
    bool dispatch(Call& call);

    void install(CommandId id, Function function);
    // The commands with no function installed, in catalogue order.
    std::vector<CommandId> missing_functions() const;
    CommandRuntime& runtime() { return runtime_; }

private:
    CommandRuntime& runtime_;
    std::array<Function, command_count> functions_;
};

// The shell's answer to a name no command has.
std::string command_not_found(std::string_view name);

// A shell's call as the door takes it: a name no command has is answered "Command {} not found".
void answer_shell_call(CommandDoor& door, const platform::ShellHandle& app, platform::CommandCall call);

}  // namespace quorvale::ipc
