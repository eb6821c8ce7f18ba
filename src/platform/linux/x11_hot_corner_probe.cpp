/*
 * Samples the pointer, the modifier keys and the monitor rectangles over one X connection that is
 * kept between calls. Each call first makes sure of a working connection, then asks for the
 * pointer, and lists the monitors only once the pointer is known to be on this screen.
 */
#include "platform/linux/x11_hot_corner_probe.hpp"

#include "platform/linux/x11_monitors.hpp"

namespace quorvale::platform {

std::optional<HotCornerSample> X11HotCornerProbe::probe() {
    // An xcb connection in error never recovers, so it is dropped and a new one is opened within
    // the same call.
    if (connection_ && xcb_connection_has_error(connection_->get()) != 0) {
        connection_.reset();
    }
    if (!connection_) {
        connection_ = X11Connection::open(display_);
        if (!connection_) {
            return std::nullopt;
        }
    }
    XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
        connection_->get(), xcb_query_pointer(connection_->get(), connection_->root()), nullptr));
    if (!pointer || pointer->same_screen == 0) {
        return std::nullopt;
    }
    HotCornerSample sample;
    for (const MonitorEntry& entry : list_monitors(*connection_)) {
        const ScreenMonitor& m = entry.rect;
        sample.monitors.push_back(MonitorRect{static_cast<double>(m.x), static_cast<double>(m.y),
                                              static_cast<double>(m.width), static_cast<double>(m.height),
                                              scale_});
    }
    sample.cursor_x = pointer->root_x;
    sample.cursor_y = pointer->root_y;
    const std::uint16_t mask = pointer->mask;
    // Filled by position: Mod1, control, Mod4, shift. This is not the bit order that
    // x11_modifier_mask reads.
    sample.modifiers = {(mask & XCB_MOD_MASK_1) != 0, (mask & XCB_MOD_MASK_CONTROL) != 0,
                        (mask & XCB_MOD_MASK_4) != 0, (mask & XCB_MOD_MASK_SHIFT) != 0};
    return sample;
}

}  // namespace quorvale::platform
