#include "platform/linux/gtk_pointer_refresh.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace quorvale::platform {

namespace {

constexpr const char* pointer_handler = "quorvalePointer";

constexpr unsigned held_buttons =
    GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

struct EventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

// A motion to where the pointer already is, when it is over the view and no button is held (a press or a
// drag owns the pointer then, and a tooltip is down anyway).
void look_again(GtkWidget* view) {
    GdkWindow* window = gtk_widget_get_window(view);
    if (window == nullptr || !gtk_widget_get_mapped(view)) {
        return;
    }
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    if (pointer == nullptr) {
        return;
    }
    int x = 0;
    int y = 0;
    GdkModifierType state{};
    gdk_window_get_device_position(window, pointer, &x, &y, &state);
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    if (under == nullptr || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(window) ||
        (state & held_buttons) != 0 || x < 0 || y < 0 || x >= gdk_window_get_width(window) ||
        y >= gdk_window_get_height(window)) {
        return;
    }
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    const std::unique_ptr<GdkEvent, EventFree> event(gdk_event_new(GDK_MOTION_NOTIFY));
    GdkEventMotion& motion = event->motion;
    motion.window = GDK_WINDOW(g_object_ref(window));
    motion.send_event = TRUE;
    motion.time = GDK_CURRENT_TIME;
    motion.x = x;
    motion.y = y;
    motion.x_root = origin_x + x;
    motion.y_root = origin_y + y;
    motion.state = state;
    gdk_event_set_device(event.get(), pointer);
    gtk_widget_event(view, event.get());
}

void on_pointer_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
    // The message says nothing but "look again", which any page may ask for harmlessly.
    look_again(GTK_WIDGET(view));
}

}  // namespace

void install_pointer_refresh(WebKitWebView* view) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect_object(content, "script-message-received::quorvalePointer",
                            G_CALLBACK(&on_pointer_message), view, GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler(content, pointer_handler);
}

}  // namespace quorvale::platform
