#include "platform/linux/x11_input_focus.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace quorvale::platform {

namespace {

bool focus_within(Display* display, Window own) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The focus may sit on a window inside the toplevel; walk up to the root.
    while (focus != None && focus != PointerRoot) {
        if (focus == own) {
            return true;
        }
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root) {
            return false;
        }
        focus = parent;
    }
    return false;
}

}  // namespace

bool x11_holds_input_focus(GtkWidget* toplevel) {
    GdkWindow* gdk_window = gtk_widget_get_window(toplevel);
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) {
        return false;
    }
    Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
    // A window that goes meanwhile must not end the program through GDK's error handler.
    GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
    gdk_x11_display_error_trap_push(gdk_display);
    const bool holds = focus_within(display, GDK_WINDOW_XID(gdk_window));
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return holds;
}

}  // namespace quorvale::platform
