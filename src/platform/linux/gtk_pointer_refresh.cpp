#include "platform/linux/gtk_pointer_refresh.hpp"

#include <gtk/gtk.h>

#include "platform/linux/gtk_pointer_event.hpp"

namespace quorvale::platform {

namespace {

constexpr const char* pointer_handler = "quorvalePointer";

constexpr unsigned held_buttons =
    GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

// A motion to where the pointer already is, when it is over the view and no button is held (a press or a
// drag owns the pointer then, and a tooltip is down anyway).
void look_again(GtkWidget* view) {
    if (!gtk_widget_get_mapped(view)) {
        return;
    }
    const auto place = pointer_place(view);
    if (!place) {
        return;
    }
    GdkWindow* under = gdk_device_get_window_at_position(place->pointer, nullptr, nullptr);
    if (under == nullptr || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(place->window) ||
        (place->state & held_buttons) != 0 || place->x < 0 || place->y < 0 ||
        place->x >= gdk_window_get_width(place->window) || place->y >= gdk_window_get_height(place->window)) {
        return;
    }
    hand_pointer_event(view, *place, GDK_MOTION_NOTIFY);
}

void on_pointer_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
    // The message says nothing but "look again", which any page may ask for harmlessly.
    look_again(GTK_WIDGET(view));
}

// GTK shows tooltips quickly for half a second after one hid, and when that time runs out it drops a
// tooltip that is still waiting to pop up. A title WebKit takes under a resting pointer just then would
// never show, so the view asks GTK once more after that time has surely passed.
constexpr guint quick_tooltips_lapse_ms = 600;
constexpr const char* ask_again_key = "quorvale-tooltip-ask-again";

gboolean ask_for_tooltip_again(gpointer view) {
    g_object_steal_data(G_OBJECT(view), ask_again_key);  // this source ends by returning, not by removal
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(view));
    return G_SOURCE_REMOVE;
}

void on_has_tooltip(GObject* view, GParamSpec*, gpointer) {
    if (!gtk_widget_get_has_tooltip(GTK_WIDGET(view))) {
        g_object_set_data(view, ask_again_key, nullptr);
        return;
    }
    // The view's data owns the timeout: replacing it or finalising the view removes the pending one.
    const guint source = g_timeout_add(quick_tooltips_lapse_ms, &ask_for_tooltip_again, view);
    g_object_set_data_full(view, ask_again_key, GUINT_TO_POINTER(source),
                           [](gpointer id) { g_source_remove(GPOINTER_TO_UINT(id)); });
}

}  // namespace

void install_pointer_refresh(WebKitWebView* view) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect_object(content, "script-message-received::quorvalePointer",
                            G_CALLBACK(&on_pointer_message), view, GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler(content, pointer_handler);
    g_signal_connect(view, "notify::has-tooltip", G_CALLBACK(&on_has_tooltip), nullptr);
}

}  // namespace quorvale::platform
