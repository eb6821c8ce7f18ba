/*
 * Paints a picture or a plain colour beneath a window's page. picture_surface converts captured
 * pixels to a cairo surface, layer_over_picture stacks the view over a drawing area, and
 * set_layer_picture hands the surface to that area. The area owns its surface as object data, and
 * draw_layer looks it up at each draw, so a change needs only a new value and a redraw.
 */
#include "platform/linux/gtk_picture_layer.hpp"

#include <cstdint>
#include <cstring>

namespace quorvale::platform {
namespace {

constexpr const char* picture_key = "quorvale-picture";

void destroy_surface(gpointer surface) {
    cairo_surface_destroy(static_cast<cairo_surface_t*>(surface));
}

gboolean draw_layer(GtkWidget* area, cairo_t* cr, gpointer colour_data) {
    auto* surface = static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(area), picture_key));
    // The source operator replaces what the target held instead of blending with it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (surface == nullptr) {
        // The colour is read anew at each draw, so the pointer has to stay valid; a null one gives
        // the default RgbColour.
        const RgbColour colour = colour_data == nullptr ? RgbColour{} : *static_cast<const RgbColour*>(colour_data);
        cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
        cairo_paint(cr);
        return FALSE;
    }
    const int width = gtk_widget_get_allocated_width(area);
    const int height = gtk_widget_get_allocated_height(area);
    const int picture_width = cairo_image_surface_get_width(surface);
    const int picture_height = cairo_image_surface_get_height(surface);
    const int scale = gtk_widget_get_scale_factor(area);
    // Stretched over the window as the page would stretch it; pixel for pixel, untouched by any filter,
    // when the window has the picture's own size.
    const bool exact = width * scale == picture_width && height * scale == picture_height;
    cairo_scale(cr, static_cast<double>(width) / picture_width, static_cast<double>(height) / picture_height);
    cairo_set_source_surface(cr, surface, 0, 0);
    // The filter belongs to the pattern that setting the source has just created, so it cannot be
    // set earlier.
    cairo_pattern_set_filter(cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    return FALSE;
}

}  // namespace

CairoSurfacePtr picture_surface(const CapturedImage& picture) {
    const auto width = static_cast<int>(picture.width);
    const auto height = static_cast<int>(picture.height);
    // The byte count must match exactly, as the copy below relies on it: a 2 by 3 picture needs 24
    // bytes.
    if (width <= 0 || height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return nullptr;
    }
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    // Cairo reports failure through the surface's status, not through a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // Red, green, blue, alpha bytes into the native-endian 0xXXRRGGBB words of cairo's format.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = picture.rgba.data() + static_cast<std::size_t>(y) * width * 4;
        // Rows start a stride apart, which cairo chooses, so the target is addressed by stride and
        // not by width.
        auto* to = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x, from += 4) {
            // Red 0x12, green 0x34 and blue 0x56 become 0xff123456; the picture's alpha is
            // ignored.
            to[x] = 0xff000000u | (std::uint32_t{from[0]} << 16) | (std::uint32_t{from[1]} << 8) | from[2];
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// The area is the overlay's main child and the view lies above it. The view itself is not shown
// here, so that remains with the caller.
GtkWidget* layer_over_picture(GtkWidget* view, const RgbColour* background, GtkWidget** drawing_area) {
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(&draw_layer), const_cast<RgbColour*>(background));
    gtk_container_add(GTK_CONTAINER(overlay), area);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view);
    gtk_widget_show(area);
    gtk_widget_show(overlay);
    *drawing_area = area;
    return overlay;
}

void set_layer_picture(GtkWidget* drawing_area, CairoSurfacePtr picture) {
    // Replacing the data destroys the surface held before; a null picture clears the key, which
    // brings the colour back.
    g_object_set_data_full(G_OBJECT(drawing_area), picture_key, picture.release(), &destroy_surface);
    gtk_widget_queue_draw(drawing_area);
}

}  // namespace quorvale::platform
