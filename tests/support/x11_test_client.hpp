#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11_connection.hpp"
#include "platform/screen_geometry.hpp"

namespace quorvale::testing {

// A test's own X client: draws a picture on the screen, lays out the RandR monitors, moves the pointer
// and plays the window manager's part for the active window. Expects a 24-bit true-colour screen (what
// Xvfb gives with "x24").
class X11TestClient {
public:
    static std::optional<X11TestClient> connect(const std::string& display);

    // Makes the picture (opaque RGBA, rows top to bottom, the size of the screen) the screen's content:
    // the root window's background, so it survives any redraw.
    bool show_picture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

    // Replaces every monitor: the first takes the screen's output, the others have none.
    bool set_monitors(const std::vector<platform::MonitorEntry>& monitors);

    bool move_pointer(std::int16_t x, std::int16_t y);

    // A new (unmapped) window, and the root's _NET_ACTIVE_WINDOW set to a window, or removed for none.
    std::uint32_t create_window();
    bool set_active_window(std::optional<std::uint32_t> window);

    // Takes the window manager's place on the root window, then waits for a _NET_ACTIVE_WINDOW request:
    // the window it names and its source indication.
    bool become_window_manager();
    struct ActivationRequest {
        std::uint32_t window = 0;
        std::uint32_t source = 0;
    };
    std::optional<ActivationRequest> next_activation_request(int timeout_ms);

    const platform::X11Connection& connection() const { return connection_; }

private:
    explicit X11TestClient(platform::X11Connection connection) : connection_(std::move(connection)) {}
    bool checked(xcb_void_cookie_t cookie) const;

    platform::X11Connection connection_;
};

// A picture in which no two pixels of a 4096 × 4096 screen are alike: red the column's low byte, green
// the row's low byte, blue their high nibbles.
std::vector<std::uint8_t> coordinate_picture(std::uint32_t width, std::uint32_t height);

// The rectangle of an RGBA picture at (x, y), width × height.
std::vector<std::uint8_t> crop_rgba(const std::vector<std::uint8_t>& rgba, std::uint32_t picture_width,
                                    std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                    std::uint32_t height);

}  // namespace quorvale::testing
