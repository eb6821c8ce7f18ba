#pragma once

#include <string_view>

namespace quorvale::base {

// With QUORVALE_STARTUP_MARKS set, writes "quorvale-startup-mark <name> <ns>" to standard error, the time
// on the monotonic clock that every process shares, so that a benchmark can lay start-up out on its own
// clock. Without it, does nothing.
void startup_mark(std::string_view name);

}  // namespace quorvale::base
