#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/shell.hpp"

namespace quorvale::platform {

// The web view that shows the window's page in the GTK shell, made now if the window's widgets are not yet;
// null for a shell of another kind or a window that does not exist. For code that drives a page itself, as
// the tests' page probe does; the program has no use for it. Main thread only.
WebKitWebView* gtk_page_view(Shell& shell, std::string_view label);

}  // namespace quorvale::platform
