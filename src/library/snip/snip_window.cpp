#include "library/snip/snip_window.hpp"

namespace quorvale::library {

void place_on_monitor(SnipWindow& window, const platform::ScreenMonitor& monitor) {
    window.set_position(monitor.x, monitor.y);
    window.set_size(monitor.width, monitor.height);
    window.set_position(monitor.x, monitor.y);
}

}  // namespace quorvale::library
