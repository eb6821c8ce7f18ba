/*
 * Takes a reading of the pointer over a widget and delivers a made-up motion or button event
 * there. The reading is a snapshot passed by the caller from the first function to the second, so
 * it should be used while the window it points to still exists.
 */
#include "platform/linux/gtk_pointer_event.hpp"

#include <memory>

namespace quorvale::platform {

namespace {

// Button 3 shifts the first mask by two, giving GDK_BUTTON3_MASK; 0, used for a motion, adds no
// bit.
GdkModifierType button_mask(guint button) {
    return button >= 1 && button <= 5 ? static_cast<GdkModifierType>(GDK_BUTTON1_MASK << (button - 1))
                                      : static_cast<GdkModifierType>(0);
}

}  // namespace

std::optional<PointerPlace> pointer_place(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (window == nullptr || pointer == nullptr) {
        return std::nullopt;
    }
    PointerPlace place{.window = window, .pointer = pointer};
    // Relative to the window's top left corner, so a pointer left of it or above gives negative
    // values.
    gdk_window_get_device_position(window, pointer, &place.x, &place.y, &place.state);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    place.root_x = origin_x + place.x;
    place.root_y = origin_y + place.y;
    return place;
}

void hand_pointer_event(GtkWidget* widget, const PointerPlace& place, GdkEventType type, guint button) {
    const std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> event(gdk_event_new(type), &gdk_event_free);
    // A motion and a button event hold the same fields under the same names.
    const auto place_it = [&](auto& fields) {
        fields.window = GDK_WINDOW(g_object_ref(place.window));  // the event's own reference, dropped with it
        fields.send_event = TRUE;
        fields.time = GDK_CURRENT_TIME;
        fields.x = place.x;
        fields.y = place.y;
        fields.x_root = place.root_x;
        fields.y_root = place.root_y;
        // GDK reports the state just before an event, so a release still shows its own button as
        // held.
        fields.state = static_cast<GdkModifierType>(place.state | button_mask(button));
    };
    if (type == GDK_MOTION_NOTIFY) {
        place_it(event->motion);
    } else {
        // Every type but motion lands here, so only button event types may be passed.
        place_it(event->button);
        event->button.button = button;
    }
    gdk_event_set_device(event.get(), place.pointer);
    gtk_widget_event(widget, event.get());
}

}  // namespace quorvale::platform
