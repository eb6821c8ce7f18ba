// The tray indicator's functions the program calls, opening the library on the first call. Linked at
// start, libayatana-appindicator3 and the indicator, menu and D-Bus menu libraries it brings cost every
// start-up their symbol lookups before the tray is made (see base/opened_library.hpp).

#include <gtk/gtk.h>

#include "base/opened_library.hpp"

// Kept out of the program's exported symbols, so that no other library binds to these.
#pragma GCC visibility push(hidden)

#include <libayatana-appindicator/app-indicator.h>

namespace {

struct Libappindicator {
    static constexpr const char* soname = "libayatana-appindicator3.so.1";
    static constexpr const char* description = "libayatana-appindicator3";
};

}  // namespace

extern "C" {

AppIndicator* app_indicator_new_with_path(const gchar* id, const gchar* icon_name,
                                          AppIndicatorCategory category, const gchar* icon_theme_path) {
    return QUORVALE_CALL_OPENED(Libappindicator, app_indicator_new_with_path, id, icon_name, category,
                                icon_theme_path);
}
void app_indicator_set_menu(AppIndicator* indicator, GtkMenu* menu) {
    QUORVALE_CALL_OPENED(Libappindicator, app_indicator_set_menu, indicator, menu);
}
void app_indicator_set_status(AppIndicator* indicator, AppIndicatorStatus status) {
    QUORVALE_CALL_OPENED(Libappindicator, app_indicator_set_status, indicator, status);
}
void app_indicator_set_title(AppIndicator* indicator, const gchar* title) {
    QUORVALE_CALL_OPENED(Libappindicator, app_indicator_set_title, indicator, title);
}

}  // extern "C"

#pragma GCC visibility pop
