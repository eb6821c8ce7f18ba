#pragma once

#include "app/app_core.hpp"

namespace quorvale::app {

// While watching is on, gives every project that is not archived a subfolder in the import folder; does
// nothing otherwise. Failures are dropped. Takes only the settings' lock, for their copy.
void sync_watch_folder(AppCore& core);

}  // namespace quorvale::app
