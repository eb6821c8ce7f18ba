#include "platform/linux/gtk_edit_menu.hpp"

#include <initializer_list>

namespace quorvale::platform {

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
    if (!webkit_hit_test_result_context_is_editable(hit) &&
        !webkit_hit_test_result_context_is_selection(hit)) {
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
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

}  // namespace quorvale::platform
