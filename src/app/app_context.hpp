#pragma once

#include "platform/window_entry.hpp"

namespace quorvale::app {

// The compiled-in description the shell is built from: product name, version, identifier and the six
// windows. Nothing is read from disk.
platform::AppContext generate_app_context();

}  // namespace quorvale::app
