#include "platform/linux/gtk_edit_menu.hpp"

#include <initializer_list>
#include <memory>
#include <utility>

namespace quorvale::platform {

namespace {

constexpr unsigned text_contexts =
    WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION;

GdkModifierType button_mask(guint button) {
    return button >= 1 && button <= 5 ? static_cast<GdkModifierType>(GDK_BUTTON1_MASK << (button - 1))
                                      : static_cast<GdkModifierType>(0);
}

// Hands the view the release of the button, where the pointer is now.
void hand_release(GtkWidget* widget, guint button) {
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (window == nullptr || pointer == nullptr) {
        return;
    }
    double x = 0;
    double y = 0;
    GdkModifierType held{};
    gdk_window_get_device_position_double(window, pointer, &x, &y, &held);
    int root_x = 0;
    int root_y = 0;
    gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
    const std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> release(gdk_event_new(GDK_BUTTON_RELEASE),
                                                                        &gdk_event_free);
    GdkEventButton& event = release->button;
    event.window = GDK_WINDOW(g_object_ref(window));  // the event's own reference, dropped with it
    event.send_event = TRUE;
    event.time = GDK_CURRENT_TIME;
    event.x = x;
    event.y = y;
    event.x_root = root_x;
    event.y_root = root_y;
    event.button = button;
    event.state = static_cast<GdkModifierType>(held | button_mask(button));
    gdk_event_set_device(release.get(), pointer);
    gtk_widget_event(widget, release.get());
}

// WebKit drops the release of the button whose press asked for a menu, while it waits on the answer and
// while its menu is up, and then keeps that button down for good: later presses reach the page as no
// pointerdown, and under load not even as a contextmenu. That release is handed to it again once the menu
// is done with (at once where none shows, when it goes where one does), from the main loop, and before
// any later press at the latest.
class EditMenuState {
public:
    explicit EditMenuState(WebKitWebView* view) : view_(view) {}
    ~EditMenuState() {
        if (source_ != 0) {
            g_source_remove(source_);
        }
    }
    EditMenuState(const EditMenuState&) = delete;
    EditMenuState& operator=(const EditMenuState&) = delete;

    // What the pointer is over, as WebKit last told it. The hit test that comes with "context-menu" is not
    // to be trusted for a click: once an edit menu has been shown, WebKit hands that first menu's hit test
    // (an editable field) to every later right-click, wherever it lands.
    unsigned context = 0;
    // The button whose press opened the edit menu that is up (0: none, or opened from the keyboard).
    guint menu_button = 0;

    void release_later(guint button) {
        pending_ = button;
        if (source_ == 0) {
            source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &EditMenuState::on_idle, this, nullptr);
        }
    }

    void release_now() {
        if (source_ != 0) {
            g_source_remove(std::exchange(source_, 0));
        }
        if (const guint button = std::exchange(pending_, 0); button != 0) {
            hand_release(GTK_WIDGET(view_), button);
        }
    }

private:
    static gboolean on_idle(gpointer self) {
        auto& state = *static_cast<EditMenuState*>(self);
        state.source_ = 0;
        state.release_now();
        return G_SOURCE_REMOVE;
    }

    WebKitWebView* view_;  // owns this state
    guint pending_ = 0;
    guint source_ = 0;
};

EditMenuState& state_of(gpointer data) { return *static_cast<EditMenuState*>(data); }

void on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    state_of(data).context = webkit_hit_test_result_get_context(hit);
}

gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer data) {
    state_of(data).release_now();
    return FALSE;  // WebKit handles the press itself
}

void on_menu_dismissed(WebKitWebView*, gpointer data) {
    if (const guint button = std::exchange(state_of(data).menu_button, 0); button != 0) {
        state_of(data).release_later(button);
    }
}

bool by_pointer(const GdkEvent* event) {
    return event != nullptr && (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                         gpointer data) {
    EditMenuState& state = state_of(data);
    const guint button = by_pointer(event) ? event->button.button : 0;
    // From the keyboard (the Menu key) WebKit's hit test is the focused element's, which holds.
    const unsigned context = by_pointer(event) ? state.context : webkit_hit_test_result_get_context(hit);
    if ((context & text_contexts) == 0) {
        if (button != 0) {
            state.release_later(button);
        }
        return TRUE;  // handled: no menu at all
    }
    webkit_context_menu_remove_all(menu);
    for (const WebKitContextMenuAction action :
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE}) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    }
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL));
    state.menu_button = button;
    return FALSE;
}

}  // namespace

void install_edit_menu(WebKitWebView* view) {
    auto state = std::make_unique<EditMenuState>(view);
    EditMenuState* raw = state.get();
    g_object_set_data_full(G_OBJECT(view), "quorvale-edit-menu", state.release(), [](gpointer data) {
        std::unique_ptr<EditMenuState> owned(static_cast<EditMenuState*>(data));
    });
    g_signal_connect(view, "mouse-target-changed", G_CALLBACK(&on_mouse_target), raw);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&on_button_press), raw);
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), raw);
    g_signal_connect(view, "context-menu-dismissed", G_CALLBACK(&on_menu_dismissed), raw);
}

}  // namespace quorvale::platform
