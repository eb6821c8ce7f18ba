/*
 * Feeds the bytes to a gdk-pixbuf loader and copies the decoded rows into a tightly packed RGBA
 * buffer.
 */
#include "support/picture_bytes.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quorvale::testing {

RgbaPicture decode_picture(std::string_view bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                                 bytes.size(), nullptr) != FALSE;
    // Closing completes the decoding, so the picture is fetched only afterwards. It is done even
    // after a failed write, since a loader has to be closed before its last reference goes.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    RgbaPicture picture;
    // The pixbuf belongs to the loader: it is not released here, and its pixels must be copied
    // before the unref below.
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        picture.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
        picture.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
        picture.pixels.reserve(std::size_t{picture.width} * picture.height * 4);
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            // Rows may be padded, so the step is the stride and not width times channels.
            const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                const guchar* pixel = row + std::size_t{x} * channels;
                // A picture without alpha becomes opaque: 10, 20, 30 turns into 10, 20, 30, 255.
                picture.pixels.insert(picture.pixels.end(),
                                      {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : guchar{255}});
            }
        }
    }
    g_object_unref(loader);
    return picture;
}

}  // namespace quorvale::testing
