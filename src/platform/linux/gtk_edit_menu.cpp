#include "platform/linux/gtk_edit_menu.hpp"

#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/linux/gtk_pointer_event.hpp"

namespace quorvale::platform {

namespace {

constexpr unsigned text_contexts =
    WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION;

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
            if (const auto place = pointer_place(GTK_WIDGET(view_))) {
                hand_pointer_event(GTK_WIDGET(view_), *place, GDK_BUTTON_RELEASE, button);
            }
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

EditMenuState& state_of(gpointer data) {
    return *static_cast<EditMenuState*>(data);
}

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
