/*
 * Moves and sizes the overlay window through the SnipWindow interface, either over a monitor or
 * out of sight.
 */
#include "library/snip/snip_window.hpp"

namespace quorvale::library {

void place_on_monitor(SnipWindow& window, const platform::ScreenMonitor& monitor) {
    window.set_position(monitor.x, monitor.y);
    window.set_size(monitor.width, monitor.height);
    window.set_position(monitor.x, monitor.y);
}

void show_off_screen(SnipWindow& window, const platform::ScreenMonitor& monitor) {
    window.set_position(off_screen_at, off_screen_at);
    window.set_size(monitor.width, monitor.height);
    window.set_position(off_screen_at, off_screen_at);
    // Shown last, so that the window is asked to appear only after it was moved away.
    window.show();
}

}  // namespace quorvale::library
