#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quorvale::platform {

// Files dragged onto a webview reach the page as the shell's "drag-drop" events instead of the webview's
// own drop handling: {"type": "enter" | "over" | "drop" | "leave", "paths": [...], "position": {"x", "y"}}
// (physical pixels within the window; "leave" carries no paths). `emit` receives each payload's JSON text
// on the main thread. The state lives with the widget and goes with it.
void install_file_drop(GtkWidget* view, std::function<void(std::string payload)> emit);

}  // namespace quorvale::platform
