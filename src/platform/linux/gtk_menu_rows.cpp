/*
 * Builds GTK menu widgets from rows and later changes them in place to match a new list.
 * append_rows makes the first widgets; update_rows then compares the rows recorded in the ShownRow
 * list with the new ones, keeps the widgets that kept_rows matches, destroys the others and
 * inserts what is new. Submenus go through the same two functions recursively. The recorded list
 * has to mirror the shell's children, in order, for the next update to come out right.
 */
#include "platform/linux/gtk_menu_rows.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/linux/appindicator_tray.hpp"

namespace quorvale::platform {
namespace {

constexpr const char* item_id_key = "quorvale-menu-id";

// The id passed on points into the string the item owns, so a callback that needs it later has to
// copy it.
void on_activate(GtkMenuItem* item, gpointer activated) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    if (id != nullptr) {
        (*static_cast<MenuActivated*>(activated))(id);
    }
}

void set_id(GtkWidget* widget, const std::string& id) {
    g_object_set_data_full(G_OBJECT(widget), item_id_key, g_strdup(id.c_str()), g_free);
}

// Whether a shown row can show `now` with its widget: the same row, perhaps with another label.
bool same_row(const MenuRow& was, const MenuRow& now) {
    if (was.status_line != now.status_line || was.item.kind != now.item.kind) {
        return false;
    }
    switch (now.item.kind) {
        case MenuItem::Kind::separator:
            return true;
        case MenuItem::Kind::action:
            return now.status_line || was.item.id == now.item.id;
        case MenuItem::Kind::submenu:
            return was.item.id == now.item.id && (!now.item.id.empty() || was.item.label == now.item.label);
    }
    return false;
}

// A status line keeps its text untouched, so an underscore in it shows as an underscore; other
// labels are converted to GTK's mnemonic form.
std::string shown_label(const MenuRow& row) {
    return row.status_line ? row.item.label : gtk_mnemonic_label(row.item.label);
}

// Makes the widget but neither adds it to a shell nor shows it; the callers do that. A submenu is
// filled through append_rows, which calls back here for its rows. Only an action that is no status
// line gets an id and a handler.
ShownRow make_row(const MenuRow& row, MenuActivated* activated) {
    ShownRow shown{row, nullptr, {}};
    const MenuItem& entry = row.item;
    if (entry.kind == MenuItem::Kind::separator) {
        shown.widget = gtk_separator_menu_item_new();
        return shown;
    }
    shown.widget = row.status_line ? gtk_menu_item_new_with_label(entry.label.c_str())
                                   : gtk_menu_item_new_with_mnemonic(shown_label(row).c_str());
    gtk_widget_set_sensitive(shown.widget, entry.enabled && !row.status_line ? TRUE : FALSE);
    if (entry.kind == MenuItem::Kind::submenu) {
        GtkWidget* submenu = gtk_menu_new();
        shown.rows = append_rows(GTK_MENU_SHELL(submenu), item_rows(entry.items), activated);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(shown.widget), submenu);
    } else if (!row.status_line) {
        set_id(shown.widget, entry.id);
        g_signal_connect(shown.widget, "activate", G_CALLBACK(on_activate), activated);
    }
    return shown;
}

// Expects a row that same_row matched with the shown one. The stored id and the handler are
// therefore left alone: a kept action has the same id as before.
void update_row(ShownRow& shown, const MenuRow& row, MenuActivated* activated) {
    const MenuItem& entry = row.item;
    if (entry.kind != MenuItem::Kind::separator) {
        GtkMenuItem* item = GTK_MENU_ITEM(shown.widget);
        const std::string label = shown_label(row);
        const char* was = gtk_menu_item_get_label(item);
        // Label and sensitivity are written only when they differ, so an unchanged row leaves its
        // widget untouched. The comparison uses the converted label, which is what the widget was
        // given.
        if (was == nullptr || label != was) {
            gtk_menu_item_set_label(item, label.c_str());
            gtk_menu_item_set_use_underline(item, row.status_line ? FALSE : TRUE);
        }
        const bool sensitive = entry.enabled && !row.status_line;
        if (static_cast<bool>(gtk_widget_get_sensitive(shown.widget)) != sensitive) {
            gtk_widget_set_sensitive(shown.widget, sensitive ? TRUE : FALSE);
        }
        if (entry.kind == MenuItem::Kind::submenu) {
            update_rows(GTK_MENU_SHELL(gtk_menu_item_get_submenu(item)), shown.rows, item_rows(entry.items),
                        activated);
        }
    }
    // Recorded last, as the next update compares against this row.
    shown.row = row;
}

// For each new row, the shown row it keeps: the longest run of same rows in order, so that a row that
// moved past others, or that others came or went around, keeps its widget wherever it can.
std::vector<std::optional<std::size_t>> kept_rows(const std::vector<ShownRow>& shown,
                                                  const std::vector<MenuRow>& rows) {
    const std::size_t was = shown.size();
    const std::size_t now = rows.size();
    // longest[i][j]: the longest run between shown[i..] and rows[j..].
    std::vector<std::size_t> longest((was + 1) * (now + 1), 0);
    const auto at = [now](std::size_t i, std::size_t j) { return i * (now + 1) + j; };
    // Filled from the end, because each cell depends on cells with a higher i or j.
    for (std::size_t i = was; i-- > 0;) {
        for (std::size_t j = now; j-- > 0;) {
            longest[at(i, j)] = same_row(shown[i].row, rows[j])
                                    ? longest[at(i + 1, j + 1)] + 1
                                    : std::max(longest[at(i + 1, j)], longest[at(i, j + 1)]);
        }
    }
    std::vector<std::optional<std::size_t>> kept(now);
    std::size_t i = 0;
    std::size_t j = 0;
    // Walks the table from the start and steps past whichever side loses nothing from the longest
    // run. With A, B, C shown and B, C, D wanted, A is skipped because longest[1][0] is 2 against
    // 1 for longest[0][1]; B and C then keep shown rows 1 and 2, and D gets none. The indices
    // found only rise, so no shown row is taken twice.
    while (i < was && j < now) {
        if (same_row(shown[i].row, rows[j]) && longest[at(i, j)] == longest[at(i + 1, j + 1)] + 1) {
            kept[j++] = i++;
        } else if (longest[at(i + 1, j)] >= longest[at(i, j + 1)]) {
            ++i;
        } else {
            ++j;
        }
    }
    return kept;
}

}  // namespace

// Makes no status lines; a caller that wants one sets the flag on its own row.
std::vector<MenuRow> item_rows(const std::vector<MenuItem>& items) {
    std::vector<MenuRow> rows;
    rows.reserve(items.size());
    for (const MenuItem& item : items) {
        rows.push_back({item, false});
    }
    return rows;
}

// The widgets are left unshown, so showing them is up to the caller.
std::vector<ShownRow> append_rows(GtkMenuShell* shell, const std::vector<MenuRow>& rows,
                                  MenuActivated* activated) {
    std::vector<ShownRow> shown;
    shown.reserve(rows.size());
    for (const MenuRow& row : rows) {
        shown.push_back(make_row(row, activated));
        gtk_menu_shell_append(shell, shown.back().widget);
    }
    return shown;
}

// With A, B, C shown and A, X, C wanted, B is destroyed, A keeps its widget, X is inserted at
// position 1 and C keeps its widget behind it.
void update_rows(GtkMenuShell* shell, std::vector<ShownRow>& shown, const std::vector<MenuRow>& rows,
                 MenuActivated* activated) {
    const std::vector<std::optional<std::size_t>> kept = kept_rows(shown, rows);
    std::vector<bool> stays(shown.size(), false);
    for (const auto& index : kept) {
        if (index) {
            stays[*index] = true;
        }
    }
    // The rows that go leave first, so that the shell holds the kept rows in order, and each new row goes
    // in at its own place among them.
    for (std::size_t index = 0; index < shown.size(); ++index) {
        if (!stays[index]) {
            gtk_widget_destroy(shown[index].widget);
        }
    }
    std::vector<ShownRow> updated;
    updated.reserve(rows.size());
    for (std::size_t position = 0; position < rows.size(); ++position) {
        if (kept[position]) {
            updated.push_back(std::move(shown[*kept[position]]));
            update_row(updated.back(), rows[position], activated);
        } else {
            updated.push_back(make_row(rows[position], activated));
            // By now the shell holds exactly the rows before this position in their final order,
            // so the position in the new list is also the index in the shell.
            gtk_menu_shell_insert(shell, updated.back().widget, static_cast<gint>(position));
            // The menu may already be on screen, and a new widget starts hidden.
            gtk_widget_show_all(updated.back().widget);
        }
    }
    shown = std::move(updated);
}

}  // namespace quorvale::platform
