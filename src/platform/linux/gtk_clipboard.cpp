/*
 * Puts plain text or HTML on the desktop clipboard. Plain text is handed over at once, while HTML
 * is kept in a heap-allocated HtmlContent that GTK passes back to provide() whenever another
 * program pastes, and to release() when the clipboard contents are replaced or cleared.
 */
#include "platform/linux/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace quorvale::platform {

namespace {

// GTK hands these numbers back to provide() as info, telling it which form the paste asked for.
enum TargetInfo : guint { html_target = 1, text_target = 2 };

struct HtmlContent {
    std::string html;
    std::string text;
};

void provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto* content = static_cast<const HtmlContent*>(data);
    if (info == html_target) {
        // The 8 is the number of bits per unit, which marks the data as a plain byte string.
        gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                               reinterpret_cast<const guchar*>(content->html.data()),
                               static_cast<gint>(content->html.size()));
    } else {
        gtk_selection_data_set_text(selection, content->text.data(), static_cast<gint>(content->text.size()));
    }
}

void release(GtkClipboard*, gpointer data) {
    std::unique_ptr<HtmlContent> owned(static_cast<HtmlContent*>(data));
}

}  // namespace

void write_clipboard_text(std::string_view text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // A null list with count 0 marks all targets as storable, so a clipboard manager can keep the
    // contents after the program exits.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

void write_clipboard_html(std::string_view html, std::string_view alt_text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, html_target);
    // Registers the several text formats GTK knows, all under one number, so provide() needs a
    // single branch for them.
    gtk_target_list_add_text_targets(list, text_target);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    auto content = std::make_unique<HtmlContent>(HtmlContent{std::string(html), std::string(alt_text)});
    // The clipboard owns the content from here and frees it through release().
    if (gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), &provide, &release,
                                    content.get())) {
        // Only a successful call hands over ownership. On failure GTK ignores both callbacks, and
        // the unique_ptr frees the content instead.
        content.release();
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    }
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
}

}  // namespace quorvale::platform
