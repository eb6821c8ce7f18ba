#pragma once

#include "platform/shell.hpp"
#include "platform/shell_builder.hpp"

namespace quorvale::app {

// The program's commands as the pages reach them until the command door is built in: `recording_status`
// answers from AppCore; every other name is refused as unknown, with a plain text, as the door refuses
// names it does not know. Runs on the main thread; answers at once.
void answer_stand_in_command(const platform::ShellHandle& app, const platform::CommandCall& call);

}  // namespace quorvale::app
