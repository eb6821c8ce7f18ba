#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::platform {

// An X reply or error, which XCB hands over as malloc'd memory.
struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, MallocFree>;

// One connection to an X server with its default screen. XCB reports errors per request, so no
// process-wide error handler is involved and a lost server never ends the program. A connection is
// used by one thread at a time.
class X11Connection {
public:
    // Connects to the named display, or to $DISPLAY when the name is empty; none when no server answers.
    static std::optional<X11Connection> open(const std::string& display_name);

    xcb_connection_t* get() const { return connection_.get(); }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }

    // The atom of a name, or XCB_ATOM_NONE when the server does not answer.
    xcb_atom_t atom(std::string_view name) const;

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    X11Connection(std::unique_ptr<xcb_connection_t, Disconnect> connection, xcb_screen_t* screen)
        : connection_(std::move(connection)), screen_(screen) {}

    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    xcb_screen_t* screen_ = nullptr;
};

}  // namespace quorvale::platform
