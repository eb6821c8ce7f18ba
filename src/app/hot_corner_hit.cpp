/*
 * Decides from one pointer sample whether the hot corner fires. It finds the monitor under the
 * pointer, measures how far the pointer is from the configured corner, then checks the edge flag,
 * the enabled switch and the modifier. The caller keeps the flag between samples.
 */
#include "app/hot_corner_hit.hpp"

#include <cstddef>

namespace quorvale::app {

namespace {

const platform::MonitorRect* monitor_under(const platform::HotCornerSample& sample) {
    for (const platform::MonitorRect& m : sample.monitors) {
        // The right and bottom edges are exclusive, so a pointer on the seam of two adjoining
        // monitors belongs to one of them.
        if (m.x <= sample.cursor_x && sample.cursor_x < m.x + m.width && m.y <= sample.cursor_y &&
            sample.cursor_y < m.y + m.height) {
            return &m;
        }
    }
    return nullptr;
}

bool is_left(records::Corner corner) {
    return corner == records::Corner::top_left || corner == records::Corner::bottom_left;
}

bool is_top(records::Corner corner) {
    return corner == records::Corner::top_left || corner == records::Corner::top_right;
}

}  // namespace

bool hot_corner_hit(bool& armed, const records::HotCornerConfig& config,
                    const platform::HotCornerSample& sample) {
    const platform::MonitorRect* monitor = monitor_under(sample);
    if (monitor == nullptr) {
        armed = true;
        return false;
    }
    const double reach = 4.0 * monitor->scale;
    // The last pixel is x + width - 1: with x 0, width 1920 and scale 1, a pointer at 1915 is 4
    // away and still inside.
    const double horizontal = is_left(config.corner) ? sample.cursor_x - monitor->x
                                                     : (monitor->x + monitor->width - 1) - sample.cursor_x;
    const double vertical = is_top(config.corner) ? sample.cursor_y - monitor->y
                                                  : (monitor->y + monitor->height - 1) - sample.cursor_y;
    if (horizontal > reach || vertical > reach) {
        armed = true;
        return false;
    }
    // The modifier's enum value is its index into the sample; one beyond the end counts as not
    // held.
    const auto modifier = static_cast<std::size_t>(config.modifier);
    if (!armed || !config.enabled || modifier >= sample.modifiers.size() || !sample.modifiers[modifier]) {
        return false;
    }
    armed = false;
    return true;
}

}  // namespace quorvale::app
