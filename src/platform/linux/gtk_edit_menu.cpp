#include "platform/linux/gtk_edit_menu.hpp"

#include <initializer_list>
#include <memory>

namespace quorvale::platform {

namespace {

constexpr unsigned text_contexts =
    WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION;

// What the pointer is over, as WebKit last told it. The hit test that comes with "context-menu" is not to
// be trusted for a click: once an edit menu has been shown, WebKit hands that first menu's hit test (an
// editable field) to every later right-click, wherever it lands.
struct PointerTarget {
    unsigned context = 0;
};

void on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    static_cast<PointerTarget*>(data)->context = webkit_hit_test_result_get_context(hit);
}

bool by_pointer(const GdkEvent* event) {
    return event != nullptr && (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                         gpointer data) {
    // From the keyboard (the Menu key) WebKit's hit test is the focused element's, which holds.
    const unsigned context = by_pointer(event) ? static_cast<PointerTarget*>(data)->context
                                               : webkit_hit_test_result_get_context(hit);
    if ((context & text_contexts) == 0) {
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
    return FALSE;
}

}  // namespace

void install_edit_menu(WebKitWebView* view) {
    auto target = std::make_unique<PointerTarget>();
    PointerTarget* raw = target.get();
    g_object_set_data_full(G_OBJECT(view), "quorvale-pointer-target", target.release(), [](gpointer data) {
        std::unique_ptr<PointerTarget> owned(static_cast<PointerTarget*>(data));
    });
    g_signal_connect(view, "mouse-target-changed", G_CALLBACK(&on_mouse_target), raw);
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), raw);
}

}  // namespace quorvale::platform
