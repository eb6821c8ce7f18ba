#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/window_entry.hpp"

namespace quorvale::platform {

// What a window is, beside its size: what the window manager is asked (frame, stacking, workspaces,
// taskbar, focus), and what shows in it before its page has drawn.
//
// Threading: main thread only, as every GTK call.

void set_window_manager_hints(GtkWindow* window, const WindowEntry& entry);
// Before the window is realized: a transparent window gets an alpha channel where the screen composites,
// and a window with a background colour shows it from its first frame, the X server's fill included. The
// entry outlives the window.
void dress_window(GtkWidget* window, const WindowEntry& entry);
// The view shows the entry's background (or none, when transparent or over a picture) until the page draws
// its own.
void set_page_background(WebKitWebView* view, const WindowEntry& entry, bool over_picture);

}  // namespace quorvale::platform
