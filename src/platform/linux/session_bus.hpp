#pragma once

namespace quorvale::platform {

// Whether a session bus can be reached without starting one: GIO would launch a private bus of its own
// (dbus-launch) on an X display that has none, and that bus would outlive the program.
bool session_bus_configured();

}  // namespace quorvale::platform
