#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quorvale::platform {

// Starts argv[0] (looked up in PATH) with the given arguments, never through a shell, with standard input,
// output and error on /dev/null and in a session of its own. A short-lived detached thread waits for the
// child; the call returns at once. A failure to start is AppError::Io "Could not open " + program_name +
// ": " + the system's description.
base::Status spawn_detached(const std::vector<std::string>& argv, std::string_view program_name);

// The same start, answering the system's description of a failure.
std::expected<void, std::string> start_detached(const std::vector<std::string>& argv);

// The same start of an opener (xdg-open), which then is waited for up to `patience`: one that ends with a
// failing status found no application for what it was given, AppError::Io "Could not open " +
// program_name + ": no application answered to open it"; one still running is left to a detached reaper
// and counts as done, since the opener may run the application itself until it is closed.
base::Status spawn_opener(const std::vector<std::string>& argv, std::string_view program_name,
                          std::chrono::milliseconds patience);

}  // namespace quorvale::platform
