#pragma once

#include "platform/web_assets.hpp"
#include "platform/window_entry.hpp"

namespace quorvale::app {

// The compiled-in description the shell is built from: product name, version, identifier, the six
// windows, the pages' policy and the window capability, with the page assets it is handed. Nothing is
// read from disk.
platform::AppContext generate_app_context(platform::WebAssetTable assets);

}  // namespace quorvale::app
