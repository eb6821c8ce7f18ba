#pragma once

#include <optional>
#include <vector>

#include "platform/linux/x11_connection.hpp"
#include "platform/screen_geometry.hpp"

namespace quorvale::platform {

// The monitors of the screen in the server's order (RandR 1.5), with the one RandR marks primary, or the
// first when none is marked. Without RandR 1.5 the whole screen is one primary monitor.
std::vector<MonitorEntry> list_monitors(const X11Connection& connection);

// Where the pointer is on the screen, or none when it is on another screen or the server does not say.
std::optional<ScreenPoint> pointer_position(const X11Connection& connection);

}  // namespace quorvale::platform
