/*
 * Opens an X connection, finds its default screen and looks up atoms by name. Failures come back
 * as an empty optional or XCB_ATOM_NONE.
 */
#include "platform/linux/x11_connection.hpp"

namespace quorvale::platform {

std::optional<X11Connection> X11Connection::open(const std::string& display_name) {
    int screen_number = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> connection(
        xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number));
    // A failed connect still hands back an object that must be disconnected.
    if (xcb_connection_has_error(connection.get()) != 0) {
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // XCB has no indexed access to screens: for display ":0.1" the number is 1, so one step is
    // taken.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return std::nullopt;
    }
    // The screen pointer refers to memory owned by the connection and is valid as long as that is
    // open.
    return X11Connection(std::move(connection), screens.data);
}

xcb_atom_t X11Connection::atom(std::string_view name) const {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(get(), 0, static_cast<std::uint16_t>(name.size()), name.data());
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(get(), cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace quorvale::platform
