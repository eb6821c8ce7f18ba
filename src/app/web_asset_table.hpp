#pragma once

#include "platform/web_assets.hpp"

namespace quorvale::app {

// The program's six pages with their scripts, style sheets and fonts, built in from ui/.
const platform::WebAssetTable& embedded_web_assets();

}  // namespace quorvale::app
