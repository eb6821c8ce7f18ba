#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "base/error.hpp"
#include "platform/page_windows.hpp"
#include "platform/window_entry.hpp"

namespace quorvale::platform {

// Where the program's windows stand and how large they are, and the monitors they stand on. The shell's
// interface speaks in physical pixels, GTK in logical ones: these convert by each window's or monitor's
// scale factor.
//
// Threading: main thread only, as every GTK call.

// The window's size and placement as its entry gives them, before it is first shown.
void set_window_geometry(GtkWindow* window, const WindowEntry& entry);
void move_window_to(GtkWindow* window, PhysicalPosition position);
// A window the user may not resize keeps the new size as its only one.
void resize_window_to(GtkWindow* window, PhysicalSize size, bool resizable);

// GTK lays a hidden window out only when it shows, so its page would take the window's size, lay itself
// out and draw at that size only once the window is on the screen. This lays the hidden window out at
// `size` now, so that its page is ready at that size before it shows.
void lay_out_hidden_window(GtkWindow* window, PhysicalSize size);
// Centres the window in the work area of its monitor (the primary one before it is shown).
void centre_window_on_monitor(GtkWindow* window);
// With its frame once shown; before that, as it will be drawn.
PhysicalSize window_outer_size(GtkWindow* window);

base::Result<CursorPosition> pointer_on_screen();
std::vector<Monitor> screen_monitors();
// None when the system names no primary monitor.
std::optional<Monitor> screen_primary_monitor();

}  // namespace quorvale::platform
