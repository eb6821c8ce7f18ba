#include "platform/linux/gtk_window_look.hpp"

#include <cstdio>

#include "platform/linux/glib_ptr.hpp"

namespace quorvale::platform {
namespace {

// Only a compositing screen draws a window's alpha; elsewhere the window stays opaque.
void use_rgba_visual(GtkWidget* widget) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual != nullptr && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
    }
}

GdkRGBA opaque_colour(RgbColour colour) {
    return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
}

// The X server fills the window with its colour as it maps it, before the program has drawn anything.
void fill_on_map(GtkWidget* widget, gpointer data) {
    const GdkRGBA colour = opaque_colour(*static_cast<const RgbColour*>(data));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// A window with a colour of its own shows it from its first frame: the theme's light window background
// would show for as long as the web process takes to start and draw the view.
void paint_window_background(GtkWidget* widget, const WindowEntry& entry) {
    if (entry.transparent || !entry.background) {
        return;
    }
    const RgbColour& colour = *entry.background;
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", colour.red, colour.green,
                  colour.blue);
    const GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The colour lives in the window's own entry, which outlives the window.
    g_signal_connect_after(widget, "realize", G_CALLBACK(&fill_on_map), const_cast<RgbColour*>(&colour));
}

}  // namespace

void set_window_manager_hints(GtkWindow* window, const WindowEntry& entry) {
    gtk_window_set_decorated(window, entry.decorations);
    gtk_window_set_keep_above(window, entry.always_on_top);
    if (entry.all_workspaces) {
        gtk_window_stick(window);
    }
    gtk_window_set_skip_taskbar_hint(window, entry.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, entry.skip_taskbar);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, TRUE);
}

void dress_window(GtkWidget* window, const WindowEntry& entry) {
    if (entry.transparent) {
        use_rgba_visual(window);
    }
    paint_window_background(window, entry);
}

void set_page_background(WebKitWebView* view, const WindowEntry& entry, bool over_picture) {
    if (!entry.transparent && !entry.background && !over_picture) {
        return;
    }
    GdkRGBA background{0, 0, 0, 0};
    if (!entry.transparent && !over_picture) {
        background = opaque_colour(*entry.background);
    }
    webkit_web_view_set_background_color(view, &background);
}

}  // namespace quorvale::platform
