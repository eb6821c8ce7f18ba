/*
 * Lists the monitors of the connection's screen and reads the pointer position, asking the server
 * anew each time. list_monitors treats a missing extension, an old version, a failed request and
 * an empty answer alike: it falls back to the screen's own size. Its result is therefore never
 * empty and has at least one primary monitor.
 */
#include "platform/linux/x11_monitors.hpp"

#include <xcb/randr.h>

#include <algorithm>

namespace quorvale::platform {
namespace {

bool has_randr_monitors(const X11Connection& connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection.get(), &xcb_randr_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    // The query also tells the server which version this client speaks, so it comes before the
    // monitor request. An answer of 1.4 is refused; 1.5 and 2.0 pass.
    XcbReply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection.get(), xcb_randr_query_version(connection.get(), 1, 5), nullptr));
    return version &&
           (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5));
}

std::vector<MonitorEntry> randr_monitors(const X11Connection& connection) {
    std::vector<MonitorEntry> monitors;
    // The final 1 asks for active monitors only.
    XcbReply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        connection.get(), xcb_randr_get_monitors(connection.get(), connection.root(), 1), nullptr));
    if (!reply) {
        return monitors;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        monitors.push_back({ScreenMonitor{info.x, info.y, info.width, info.height}, info.primary != 0});
    }
    return monitors;
}

}  // namespace

std::vector<MonitorEntry> list_monitors(const X11Connection& connection) {
    std::vector<MonitorEntry> monitors;
    if (has_randr_monitors(connection)) {
        monitors = randr_monitors(connection);
    }
    if (monitors.empty()) {
        const xcb_screen_t& screen = *connection.screen();
        monitors.push_back({ScreenMonitor{0, 0, screen.width_in_pixels, screen.height_in_pixels}, true});
    }
    // X has no notion of a primary monitor that is always there: the first stands in when none is marked.
    if (std::none_of(monitors.begin(), monitors.end(), [](const MonitorEntry& m) { return m.primary; })) {
        // front() relies on the fallback above having filled an empty list.
        monitors.front().primary = true;
    }
    return monitors;
}

std::optional<ScreenPoint> pointer_position(const X11Connection& connection) {
    XcbReply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(
        connection.get(), xcb_query_pointer(connection.get(), connection.root()), nullptr));
    // On another screen, root_x and root_y would be relative to that screen's root and mean
    // nothing here.
    if (!reply || reply->same_screen == 0) {
        return std::nullopt;
    }
    return ScreenPoint{reply->root_x, reply->root_y};
}

}  // namespace quorvale::platform
