#pragma once

#include <chrono>

namespace quorvale::testing {

// Waits up to a few seconds (scaled by the time factor) for a process to end; a zombie that nobody reaps counts as ended.
bool process_ends(int pid);
// The same within the given time (looked at once for zero).
bool process_ends(int pid, std::chrono::milliseconds within);

}  // namespace quorvale::testing
