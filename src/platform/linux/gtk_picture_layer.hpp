#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include <memory>

#include "platform/linux/glib_ptr.hpp"
#include "platform/screen_capture.hpp"
#include "platform/window_entry.hpp"

namespace quorvale::platform {

using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, UnrefWith<cairo_surface_destroy>>;

// A picture drawn under a window's page: the page's view goes over a drawing area that shows the picture
// stretched over the window, or the background colour while it holds none. The page's transparent parts
// show what lies under them, so a frozen screen reaches the screen without passing through the page.
//
// Threading: picture_surface may run on any thread; the rest on the main thread only, as every GTK call.

// The picture as the drawing area paints it; none when the picture has no pixels or cairo cannot hold it.
CairoSurfacePtr picture_surface(const CapturedImage& picture);

// Puts the view over a new drawing area in a new overlay, which it answers; the caller adds it to the
// window. `drawing_area` receives the area. The colour lives as long as the widgets.
GtkWidget* layer_over_picture(GtkWidget* view, const RgbColour* background, GtkWidget** drawing_area);

// The area draws this picture from now on, or its colour for none.
void set_layer_picture(GtkWidget* drawing_area, CairoSurfacePtr picture);

}  // namespace quorvale::platform
