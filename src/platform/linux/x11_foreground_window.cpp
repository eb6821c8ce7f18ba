#include "platform/linux/x11_foreground_window.hpp"

#include "platform/linux/x11_connection.hpp"

namespace quorvale::platform {
namespace {

// The request comes from a pager or task bar (source 2), which window managers obey without the
// focus-stealing checks they apply to programs.
constexpr std::uint32_t source_pager = 2;

}  // namespace

std::optional<ForegroundWindow::Handle> X11ForegroundWindow::active() {
    auto connection = X11Connection::open(display_name_);
    if (!connection) {
        return std::nullopt;
    }
    const xcb_atom_t property = connection->atom("_NET_ACTIVE_WINDOW");
    if (property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection->get(),
        xcb_get_property(connection->get(), 0, connection->root(), property, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return window;
}

void X11ForegroundWindow::activate(Handle window) {
    auto connection = X11Connection::open(display_name_);
    if (!connection || window == XCB_WINDOW_NONE || window > UINT32_MAX) {
        return;
    }
    const xcb_atom_t message_type = connection->atom("_NET_ACTIVE_WINDOW");
    if (message_type == XCB_ATOM_NONE) {
        return;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = message_type;
    event.data.data32[0] = source_pager;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection->get(), 0, connection->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    // Waits until the server has taken the request, so it is not lost when the connection closes.
    XcbReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection->get(), xcb_get_input_focus(connection->get()), nullptr));
}

}  // namespace quorvale::platform
