#pragma once

#include <webkit2/webkit2.h>

namespace quorvale::platform {

// A right-click on editable or selected text shows only Cut, Copy, Paste and Select All, acting on that text
// as the system's own entries do; anywhere else no menu shows. The pages' guard lets the menu through only on
// such text, so WebKit's own entries (Reload, Inspect, Insert Emoji, ...) never appear. What lies under a
// click is what the pointer was last over ("mouse-target-changed"). WebKit is handed again the release of the
// button that asked for a menu, which it drops while the menu is asked for and while it is up. Main thread only.
void install_edit_menu(WebKitWebView* view);

}  // namespace quorvale::platform
