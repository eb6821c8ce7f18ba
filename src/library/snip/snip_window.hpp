#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "library/snip/snip_session.hpp"
#include "platform/screen_capture.hpp"

namespace quorvale::library {

// What the screenshot flow needs of the overlay window "snip". The application layer adapts its
// window shell to it.
//
// Threading: the flow calls every operation on its own thread (a blocking-pool thread, never the main
// thread); an adapter carries window work over to the shell's main thread. Window moves, show, focus,
// hide, the event and the picture's offer are best effort: an adapter reports their failures itself.
class SnipWindow {
public:
    struct OpenFailure {
        enum class Reason { not_in_window_set, build_failed };
        Reason reason = Reason::build_failed;
        std::string shell_message;  // for build_failed
    };

    virtual ~SnipWindow() = default;

    // Gets the window, building it from the program's window set when it does not exist yet.
    virtual std::expected<void, OpenFailure> open() = 0;

    // Lets the page load the frozen screen's picture (frozen_picture.hpp) from memory under `address`, an
    // absolute path that no file holds, until it is withdrawn.
    virtual void offer_picture(const std::filesystem::path& address,
                               std::shared_ptr<const std::string> picture) = 0;
    virtual void withdraw_picture(const std::filesystem::path& address) = 0;

    // Draws the frozen screen under the page, which then shows it without loading it, until cleared. False
    // when the window cannot: the page must be offered the picture instead.
    virtual bool show_picture_under_page(const platform::CapturedImage& picture) = 0;
    virtual void clear_picture_under_page() = 0;

    // Position and size in physical pixels of the virtual screen.
    virtual void set_position(std::int32_t x, std::int32_t y) = 0;
    virtual void set_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void hide() = 0;

    // Sends the event "snip-open" with the session to this window only.
    virtual void send_snip_open(const SnipSession& session) = 0;

    // Calls `closed` when the user closes the window; an empty function stops that. Once this returns,
    // the previous function is never called again. `closed` may be called on any thread.
    virtual void on_closed(std::function<void()> closed) = 0;
};

// Covers the monitor with the window: position, size, then the position once more (a window manager
// may move a window that it resizes).
void place_on_monitor(SnipWindow& window, const platform::ScreenMonitor& monitor);

// Where the window waits, shown, while its page draws a new picture: beyond any screen's edge, yet inside
// the X protocol's 16-bit coordinates. A hidden page draws nothing, and a hidden window shown again
// brings back its last frame before the page draws anew; out here that frame reaches no screen.
inline constexpr std::int32_t off_screen_at = -30000;

// Shows the window at the monitor's size but off the screen, so that its page lays out and draws there.
void show_off_screen(SnipWindow& window, const platform::ScreenMonitor& monitor);

}  // namespace quorvale::library
