#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

// The rows of a GtkMenu made from menu items, and their update in place. A panel knows each row by an id
// that belongs to its widget, so a row that stays keeps its widget, whatever comes or goes around it: a
// click on the menu the panel has just shown still lands on the row it showed.
//
// Threading: main thread only, like every GTK object.
namespace quorvale::platform {

using MenuActivated = std::function<void(std::string_view id)>;

// One row: an item, or a line of status text (a disabled item shown as it is, with no mnemonic).
struct MenuRow {
    MenuItem item;
    bool status_line = false;
};

// A shown row: what it shows, its widget (owned by its menu) and, for a submenu, its rows.
struct ShownRow {
    MenuRow row;
    GtkWidget* widget = nullptr;
    std::vector<ShownRow> rows;
};

// The items as rows.
std::vector<MenuRow> item_rows(const std::vector<MenuItem>& items);

// Appends a widget for each row; an action's "activate" calls `activated` with its id, which must outlive
// the widgets.
std::vector<ShownRow> append_rows(GtkMenuShell* shell, const std::vector<MenuRow>& rows,
                                  MenuActivated* activated);

// Brings the shell's shown rows to `rows`. A row stays (same widget) where it is the same row as one shown,
// in the same order: an action of the same id, a submenu of the same id or label, a separator, a status
// line; its label, sensitivity and submenu change in place. Rows shown no longer go, new ones are put in
// their places.
void update_rows(GtkMenuShell* shell, std::vector<ShownRow>& shown, const std::vector<MenuRow>& rows,
                 MenuActivated* activated);

}  // namespace quorvale::platform
