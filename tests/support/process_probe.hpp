#pragma once

namespace quorvale::testing {

// Waits up to a few seconds for a process to end; a zombie that nobody reaps counts as ended.
bool process_ends(int pid);

}  // namespace quorvale::testing
