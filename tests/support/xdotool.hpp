#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace quorvale::testing {

// Runs xdotool on the display with the arguments ("key", "ctrl+shift+s"), as a user's keyboard and
// mouse would act; its output says whether it could.
ProgramOutput xdotool(const std::string& display, const std::vector<std::string>& arguments);

// The shown window whose title is exactly `title`: its X id; none while it is hidden.
std::optional<std::string> shown_window_id(const std::string& display, const std::string& title);

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window's place and size as the window list has them; zero where xdotool says nothing.
WindowGeometry window_geometry(const std::string& display, const std::string& id);

}  // namespace quorvale::testing
