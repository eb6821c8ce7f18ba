#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace quorvale::platform {

// Where the pointer is, in a widget's window and on the screen, with the buttons and keys held.
struct PointerPlace {
    GdkWindow* window = nullptr;  // the widget's, not owned
    GdkDevice* pointer = nullptr;
    int x = 0;
    int y = 0;
    int root_x = 0;
    int root_y = 0;
    GdkModifierType state{};
};

// None where the widget has no window or the display no pointer.
std::optional<PointerPlace> pointer_place(GtkWidget* widget);

// Hands the widget an event of the pointer's own making at that place: a motion (button 0), or the release
// of the button. Main thread only.
void hand_pointer_event(GtkWidget* widget, const PointerPlace& place, GdkEventType type, guint button = 0);

}  // namespace quorvale::platform
