/*
 * Plays a second X client over XCB, so a test can prepare the screen and see what other clients
 * ask of the window manager. The methods share one connection, and most end in a checked request,
 * which waits for the server's verdict, so the change has taken effect when they return true. The
 * test must call become_window_manager before next_activation_request, or no request reaches this
 * client. The two free functions at the end work on RGBA bytes in memory and need no server.
 */
#include "support/x11_test_client.hpp"

#include <poll.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace quorvale::testing {
namespace {

using platform::XcbReply;

}  // namespace

std::optional<X11TestClient> X11TestClient::connect(const std::string& display) {
    auto connection = platform::X11Connection::open(display);
    // The picture's pixmap has depth 24, and a root background must have the root's own depth, so
    // any other screen is refused here.
    if (!connection || connection->screen()->root_depth != 24) {
        return std::nullopt;
    }
    return X11TestClient(std::move(*connection));
}

bool X11TestClient::checked(xcb_void_cookie_t cookie) const {
    // The check sends what is still buffered and blocks until the server has handled the request;
    // null means no error. It works only for cookies of checked requests, as errors of the others
    // arrive in the event queue.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_.get(), cookie));
    return !error;
}

// Uploads the picture to a pixmap, makes that the root's background and repaints the root from it.
// The width must not be zero, as it divides below, and rgba must hold width × height × 4 bytes.
bool X11TestClient::show_picture(std::uint32_t width, std::uint32_t height,
                                 const std::vector<std::uint8_t>& rgba) {
    xcb_connection_t* c = connection_.get();
    const xcb_window_t root = connection_.root();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (!checked(xcb_create_pixmap_checked(c, 24, pixmap, root, static_cast<std::uint16_t>(width),
                                           static_cast<std::uint16_t>(height)))) {
        return false;
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Strips of rows, each well inside the largest request the server takes.
    const std::uint32_t max_bytes = xcb_get_maximum_request_length(c) * 4 - 64;
    // The server gives its limit in units of four bytes, and the 64 bytes taken off leave room for
    // the request's header. With a limit of 65535 units and a width of 3840, a row is 15360 bytes
    // and a strip 17 rows. At least one row is taken, so the loop always advances.
    const std::uint32_t rows_per_strip =
        std::max<std::uint32_t>(1, std::min(height, max_bytes / (width * 4)));
    std::vector<std::uint8_t> strip;
    bool ok = true;
    for (std::uint32_t top = 0; top < height && ok; top += rows_per_strip) {
        // The last strip holds only the rows that are left.
        const std::uint32_t rows = std::min(rows_per_strip, height - top);
        strip.resize(std::size_t{rows} * width * 4);
        for (std::size_t i = 0; i < strip.size(); i += 4) {
            const std::uint8_t* in = &rgba[std::size_t{top} * width * 4 + i];
            strip[i] = in[2];  // blue, green, red, unused
            strip[i + 1] = in[1];
            strip[i + 2] = in[0];
            strip[i + 3] = 0;
        }
        ok = checked(
            xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                                  static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0, 24,
                                  static_cast<std::uint32_t>(strip.size()), strip.data()));
    }
    xcb_free_gc(c, gc);
    if (ok) {
        const std::uint32_t background = pixmap;
        // The server keeps its own hold on a background pixmap, so the id can be freed below while
        // the picture stays.
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &background);
        // A new background does not repaint the window by itself. Width and height zero stretch
        // the cleared area to the window's far edges, so the whole root is redrawn.
        ok = checked(xcb_clear_area_checked(c, 0, root, 0, 0, 0, 0));
    }
    xcb_free_pixmap(c, pixmap);
    return ok;
}

bool X11TestClient::set_monitors(const std::vector<platform::MonitorEntry>& monitors) {
    xcb_connection_t* c = connection_.get();
    const xcb_window_t root = connection_.root();
    // Monitors came with RandR 1.5, so the client announces that version before it asks for them.
    XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // The last argument, 0, lists inactive monitors too, so none is left behind by the deletion
    // below.
    XcbReply<xcb_randr_get_monitors_reply_t> existing(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 0), nullptr));
    XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                     nullptr));
    if (!version || !existing || !resources ||
        xcb_randr_get_screen_resources_current_outputs_length(resources.get()) < 1) {
        return false;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(existing.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        // Only monitors that a client defined are deleted, such as those of an earlier call. The
        // automatic ones belong to the server, which drops one when a defined monitor takes its
        // output.
        if (it.data->automatic == 0 && !checked(xcb_randr_delete_monitor_checked(c, root, it.data->name))) {
            return false;
        }
    }
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const platform::ScreenMonitor& m = monitors[i].rect;
        // SetMonitor is sent by hand: libxcb 1.15's generated request miscounts its own length.
        struct {
            std::uint8_t major = 0;  // both opcodes and the length are filled in by XCB
            std::uint8_t minor = 0;
            std::uint16_t length = 0;
            xcb_window_t window = 0;
            xcb_randr_monitor_info_t info{};
            xcb_randr_output_t outputs[1] = {};
        } request;
        request.window = root;
        // Each name must differ, because setting a monitor under a name in use replaces the
        // earlier one.
        request.info.name = connection_.atom("TEST-" + std::to_string(i));
        request.info.primary = monitors[i].primary ? 1 : 0;
        // An output belongs to one monitor at a time, so giving it to a later one would take it
        // from the first.
        request.info.nOutput = i == 0 ? 1 : 0;
        request.info.x = static_cast<std::int16_t>(m.x);
        request.info.y = static_cast<std::int16_t>(m.y);
        request.info.width = static_cast<std::uint16_t>(m.width);
        request.info.height = static_cast<std::uint16_t>(m.height);
        // Four pixels to the millimetre, about 102 dots per inch: a width of 1920 gives 480 mm.
        request.info.width_in_millimeters = m.width / 4;
        request.info.height_in_millimeters = m.height / 4;
        request.outputs[0] = output;
        // The struct goes to the server byte for byte, so it must have no padding: 4 bytes of
        // header, 4 of window, 24 of monitor and 4 of output.
        static_assert(sizeof request == 36);
        static const xcb_protocol_request_t protocol = {1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        iovec parts[3] = {};  // XCB uses the two before the request
        parts[2].iov_base = &request;
        // The length must agree with nOutput, or the server rejects the request: 36 bytes for the
        // first monitor, 32 for the others, whose output is left off.
        parts[2].iov_len = sizeof request - (i == 0 ? 0 : sizeof request.outputs);
        const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
        if (!checked(cookie)) {
            return false;
        }
    }
    return true;
}

bool X11TestClient::move_pointer(std::int16_t x, std::int16_t y) {
    // With no source window the pointer moves wherever it was, and x and y count from the root's
    // top left corner.
    return checked(
        xcb_warp_pointer_checked(connection_.get(), XCB_WINDOW_NONE, connection_.root(), 0, 0, 0, 0, x, y));
}

std::uint32_t X11TestClient::create_window() {
    xcb_connection_t* c = connection_.get();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection_.root(), 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, connection_.screen()->root_visual, 0, nullptr);
    // The client picks the id itself, so nothing here waits for an answer; without the flush the
    // request could stay in the buffer.
    xcb_flush(c);
    return window;
}

bool X11TestClient::set_active_window(std::optional<std::uint32_t> window) {
    xcb_connection_t* c = connection_.get();
    const xcb_atom_t property = connection_.atom("_NET_ACTIVE_WINDOW");
    if (!window) {
        return checked(xcb_delete_property_checked(c, connection_.root(), property));
    }
    const xcb_window_t value = *window;
    return checked(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, connection_.root(), property,
                                               XCB_ATOM_WINDOW, 32, 1, &value));
}

bool X11TestClient::become_window_manager() {
    // Activation requests are sent to the root for clients that selected these events. The server
    // grants the redirect mask to one client at a time, so this fails while another window manager
    // runs.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    return checked(xcb_change_window_attributes_checked(connection_.get(), connection_.root(),
                                                        XCB_CW_EVENT_MASK, &mask));
}

std::optional<X11TestClient::ActivationRequest> X11TestClient::next_activation_request(int timeout_ms) {
    xcb_connection_t* c = connection_.get();
    const xcb_atom_t active = connection_.atom("_NET_ACTIVE_WINDOW");
    // The deadline is fixed once, so unrelated events cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // XCB may have read events into its own queue while waiting for a reply, and poll would
        // not report those, so the queue is emptied first. Even a timeout of 0 looks here once.
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            // The top bit marks events sent by another client, as these messages are, so it is
            // masked off before the comparison.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
                if (message->type == active) {
                    return ActivationRequest{message->window, message->data.data32[0]};
                }
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        // The result of poll is not needed: after data, a timeout or a signal, the loop looks at
        // the queue and the deadline again.
        pollfd waiting{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&waiting, 1, static_cast<int>(left.count()));
    }
}

std::vector<std::uint8_t> coordinate_picture(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The pixel at x = 300, y = 700 becomes 44, 188, 33: 300 is 256 + 44, 700 is 2 × 256 +
            // 188, and blue joins 1 and 2 as 1 + 2 × 16.
            std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(((x >> 8) & 0x0f) | ((y >> 8) << 4));
            p[3] = 255;
        }
    }
    return rgba;
}

std::vector<std::uint8_t> crop_rgba(const std::vector<std::uint8_t>& rgba, std::uint32_t picture_width,
                                    std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                    std::uint32_t height) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{width} * height * 4);
    for (std::uint32_t row = y; row < y + height; ++row) {
        // The rectangle must lie inside the picture, as nothing is clipped. In a picture 3840
        // wide, row 2 and x = 10 start at byte (7680 + 10) × 4 = 30760.
        const auto first =
            rgba.begin() + static_cast<std::ptrdiff_t>((std::size_t{row} * picture_width + x) * 4);
        out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(std::size_t{width} * 4));
    }
    return out;
}

}  // namespace quorvale::testing
