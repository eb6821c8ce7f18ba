#pragma once

#include <gtk/gtk.h>

namespace quorvale::platform {

// Whether the X server still gives the keyboard focus to this shown toplevel (or a window inside it).
// While another client's key grab is active, GTK reports the window inactive although the focus never
// moved; this tells that apart from a real loss of focus. False off X11.
//
// Threading: main thread only, like every GTK call.
bool x11_holds_input_focus(GtkWidget* toplevel);

}  // namespace quorvale::platform
