#pragma once

#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace quorvale::testing {

// Runs xdotool on the display with the arguments ("key", "ctrl+shift+s"), as a user's keyboard and
// mouse would act; its output says whether it could.
ProgramOutput xdotool(const std::string& display, const std::vector<std::string>& arguments);

}  // namespace quorvale::testing
