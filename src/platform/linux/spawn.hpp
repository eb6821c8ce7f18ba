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

// The same start, then up to `settle` for the child to end: one that ends with a failure by then is a
// failure ("xdg-open ended with status 3"); one that succeeds or still runs is not. The child is reaped
// either way, later by a detached thread if need be.
std::expected<void, std::string> start_watched(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds settle);

}  // namespace quorvale::platform
