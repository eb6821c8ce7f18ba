/*
 * Copies a rectangle of the root window into an RGBA picture and finds the monitor for the
 * pointer, each call opening its own connection. A capture is sized and limited first, then
 * clipped to the screen, and only the visible part is read from the server. Shared memory is tried
 * before a plain GetImage. Both readers pass raw server bytes to the same callback, which runs
 * while the segment or reply that owns them is still alive.
 */
#include "platform/linux/x11_screen_capture.hpp"

#include <xcb/shm.h>

#include <algorithm>
#include <functional>
#include <new>

#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_monitors.hpp"
#include "platform/linux/x11_pixels.hpp"
#include "platform/linux/x11_shm_segment.hpp"
#include "platform/screen_geometry.hpp"

namespace quorvale::platform {
namespace {

// A picture larger than this (16384 × 16384 pixels) is refused instead of allocated.
constexpr std::uint64_t max_image_bytes = std::uint64_t{1} << 30;

// The root window's pixel format, or none for a screen that is not true colour.
struct RootFormat {
    PixelLayout layout;
    std::uint8_t scanline_pad = 32;
};

std::optional<RootFormat> root_format(const X11Connection& connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    const xcb_screen_t& screen = *connection.screen();
    RootFormat format;
    format.layout.most_significant_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    bool found_format = false;
    // The format is looked up by depth because storage can be wider than depth: 24-bit pixels
    // usually take 32 bits.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == screen.root_depth) {
            format.layout.bits_per_pixel = it.data->bits_per_pixel;
            format.scanline_pad = it.data->scanline_pad;
            found_format = true;
        }
    }
    bool found_visual = false;
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0 && !found_visual;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& visual = *visuals.data;
            // The colour masks belong to the root window's own visual, so it is searched by id
            // under each depth. Palette and grey classes are passed over, since their pixels are
            // not split into colours by masks.
            if (visual.visual_id == screen.root_visual && (visual._class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                                                           visual._class == XCB_VISUAL_CLASS_DIRECT_COLOR)) {
                format.layout.red_mask = visual.red_mask;
                format.layout.green_mask = visual.green_mask;
                format.layout.blue_mask = visual.blue_mask;
                found_visual = true;
                break;
            }
        }
    }
    // server_stride divides by scanline_pad, so a zero must be turned away here.
    if (!found_format || !found_visual || !pixel_layout_supported(format.layout) ||
        format.scanline_pad == 0) {
        return std::nullopt;
    }
    return format;
}

std::size_t server_stride(const RootFormat& format, std::uint32_t width) {
    const std::size_t pad = format.scanline_pad;
    const std::size_t bits = std::size_t{width} * format.layout.bits_per_pixel;
    // Rounds a row up to whole scanline units, then to bytes: 5 pixels of 24 bits are 120 bits,
    // which a pad of 32 makes 128, or 16 bytes.
    return (bits + pad - 1) / pad * pad / 8;
}

// Hands the region's pixels, as the server stores them, to `use`.
using PixelUse = std::function<void(const std::uint8_t* pixels)>;

// Through a shared-memory segment; false when the server cannot share memory with this process (a
// remote display, a missing extension).
bool read_through_shm(const X11Connection& connection, const PixelRegion& region, std::size_t bytes,
                      const PixelUse& use) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection.get(), &xcb_shm_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    auto segment = X11ShmSegment::attach(connection, bytes);
    if (!segment) {
        return false;
    }
    // The server writes the pixels into the segment before it replies, so waiting for the reply is
    // what makes the data ready to read.
    XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        connection.get(),
        xcb_shm_get_image(connection.get(), connection.root(), static_cast<std::int16_t>(region.x),
                          static_cast<std::int16_t>(region.y), static_cast<std::uint16_t>(region.width),
                          static_cast<std::uint16_t>(region.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment->id(), 0),
        nullptr));
    // A smaller image than computed would let the conversion read beyond what the server wrote.
    if (!reply || reply->size < bytes) {
        return false;
    }
    use(segment->data());
    return true;
}

bool read_through_get_image(const X11Connection& connection, const PixelRegion& region, std::size_t bytes,
                            const PixelUse& use) {
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection.get(),
        xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(),
                      static_cast<std::int16_t>(region.x), static_cast<std::int16_t>(region.y),
                      static_cast<std::uint16_t>(region.width), static_cast<std::uint16_t>(region.height),
                      ~0u),
        nullptr));
    // Reply data is padded to 4 bytes and may be longer than asked, so only a shortfall is
    // refused.
    if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < bytes) {
        return false;
    }
    use(xcb_get_image_data(reply.get()));
    return true;
}

}  // namespace

std::optional<ScreenMonitor> X11ScreenCapture::monitor_at_cursor() {
    auto connection = X11Connection::open(display_name_);
    if (!connection) {
        return std::nullopt;
    }
    const std::vector<MonitorEntry> monitors = list_monitors(*connection);
    // The list has at least one entry, while the pointer may be none; the choice is then left to
    // monitor_at.
    return monitor_at(monitors, pointer_position(*connection));
}

base::Result<CapturedImage> X11ScreenCapture::capture_screen_region(const ScreenRect& rect) {
    const std::optional<PixelRegion> region = pixel_region_of(rect);
    if (!region) {
        return base::fail(capture_failed("empty screen"));
    }
    auto connection = X11Connection::open(display_name_);
    if (!connection) {
        return base::fail(capture_failed("no X display"));
    }
    const auto width = static_cast<std::uint32_t>(region->width);
    const auto height = static_cast<std::uint32_t>(region->height);
    // Widened before multiplying: in 32 bits, 65536 × 65536 × 4 would wrap to 0 and pass the
    // limit. Exactly 16384 × 16384 × 4 is still accepted.
    const std::uint64_t image_bytes = std::uint64_t{width} * height * 4;
    if (image_bytes > max_image_bytes) {
        return base::fail(capture_failed("bitmap"));
    }
    const xcb_screen_t& screen = *connection->screen();
    // GetImage fails with a Match error when its rectangle reaches beyond the root window, so only
    // the clipped part may be requested.
    const std::optional<PixelRegion> visible =
        clip_to_screen(*region, screen.width_in_pixels, screen.height_in_pixels);
    CapturedImage image{width, height, {}};
    // Memory can run short below the limit too; that gives the same error as a picture over it.
    try {
        image.rgba.resize(image_bytes);
    } catch (const std::bad_alloc&) {
        return base::fail(capture_failed("bitmap"));
    }
    // resize has zeroed the colours, so only each fourth byte needs setting. A region wholly on
    // the screen skips this, as the conversion writes every alpha itself.
    if (visible != region) {
        // What lies outside the screen stays opaque black.
        for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
            image.rgba[i] = 255;
        }
    }
    // A region entirely off the screen is a success: the black picture is returned without asking
    // for pixels.
    if (!visible) {
        return image;
    }
    const std::optional<RootFormat> format = root_format(*connection);
    if (!format) {
        return base::fail(capture_failed("visual"));
    }
    // The stride follows the visible width, which is what the server sends, while target_stride
    // follows the full picture.
    const std::size_t stride = server_stride(*format, static_cast<std::uint32_t>(visible->width));
    const std::size_t bytes = stride * static_cast<std::size_t>(visible->height);
    const std::size_t target_stride = std::size_t{width} * 4;
    // Skips the rows and columns cut off above and to the left. A region 800 wide at (-100, -50),
    // visible from (0, 0), starts 50 × 3200 + 100 × 4 = 160400 bytes in.
    std::uint8_t* target = image.rgba.data() +
                           static_cast<std::size_t>(visible->y - region->y) * target_stride +
                           static_cast<std::size_t>(visible->x - region->x) * 4;
    const PixelUse convert = [&](const std::uint8_t* pixels) {
        pixels_to_rgba(pixels, stride, format->layout, static_cast<std::uint32_t>(visible->width),
                       static_cast<std::uint32_t>(visible->height), target, target_stride);
    };
    // Each reader calls convert just before returning true, so a failed first attempt has left the
    // picture untouched and the second starts afresh.
    if (!read_through_shm(*connection, *visible, bytes, convert) &&
        !read_through_get_image(*connection, *visible, bytes, convert)) {
        return base::fail(capture_failed("XGetImage"));
    }
    return image;
}

}  // namespace quorvale::platform
