/*
 * Routes a call by turning its name into a command id, which indexes a fixed array of installed
 * functions. The shell adapter builds the call, offers it to the door and answers a refusal
 * itself, so the reply is used on one side only.
 */
#include "ipc/command_door.hpp"

#include <fmt/format.h>

#include "ipc/answers.hpp"

namespace quorvale::ipc {

bool CommandDoor::dispatch(Call& call) {
    const auto id = match_command(call.name);
    if (!id) {
        return false;
    }
    const Function& function = functions_[static_cast<std::size_t>(*id)];
    if (!function) {
        return false;
    }
    // Moved only after both checks have passed, so a refused call still has its name and reply.
    function(std::move(call));
    return true;
}

void CommandDoor::install(CommandId id, Function function) {
    functions_[static_cast<std::size_t>(id)] = std::move(function);
}

std::vector<CommandId> CommandDoor::missing_functions() const {
    std::vector<CommandId> missing;
    for (std::size_t index = 0; index < functions_.size(); ++index) {
        if (!functions_[index]) {
            // The slot index is the id's numeric value, the same mapping that install and dispatch
            // use.
            missing.push_back(static_cast<CommandId>(index));
        }
    }
    return missing;
}

std::string command_not_found(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

void answer_shell_call(CommandDoor& door, const platform::ShellHandle& app, platform::CommandCall call) {
    Call taken{std::move(call.command), CallBody(std::move(call.arguments)), std::move(call.window), app,
               Reply(std::move(call.reply))};
    if (!door.dispatch(taken)) {
        taken.reply.send(answer_text(command_not_found(taken.name)));
    }
}

}  // namespace quorvale::ipc
