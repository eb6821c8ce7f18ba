/*
 * Sets and reads window and monitor geometry, converting between GTK's logical pixels and the
 * physical pixels of PhysicalPosition, PhysicalSize and Monitor. Physical is logical times a whole
 * scale factor, taken from the window or from the monitor concerned. Sizes in a WindowEntry go to
 * GTK unscaled, so they are logical already. Windows that may not be resized go through one
 * helper, both at first set-up and on later resizes, so that their bounds move along with their
 * size.
 */
#include "platform/linux/gtk_window_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace quorvale::platform {
namespace {

// A window the user may not resize keeps exactly this size: its minimum and its maximum. GTK's own
// non-resizable mode would size it to its page's content instead, and ignore a resize.
void hold_size(GtkWindow* window, int width, int height) {
    // Each call replaces the window's earlier hints as a whole. Both bounds have to move with the
    // size: going from 400 to 500 wide, an old maximum of 400 would hold the window back.
    GdkGeometry hints{};
    hints.min_width = width;
    hints.max_width = width;
    hints.min_height = height;
    hints.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(window, width, height);
}

// Rounds to the nearest whole pixel, halves away from zero: 799.5 gives 800, where a plain cast
// would give 799.
int rounded(double length) {
    return static_cast<int>(std::lround(length));
}

Monitor describe(GdkMonitor* monitor) {
    // GDK reports both rectangles in logical pixels, so each is multiplied by this monitor's own
    // factor: 1920 by 1080 at scale 2 is described as 3840 by 2160. The work area is the part left
    // free by panels and docks.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    Monitor described;
    // The model may be unknown, and GDK then returns null; the name keeps its default.
    if (const char* model = gdk_monitor_get_model(monitor)) {
        described.name = model;
    }
    described.position = {geometry.x * scale, geometry.y * scale};
    described.size = {static_cast<std::uint32_t>(geometry.width * scale),
                      static_cast<std::uint32_t>(geometry.height * scale)};
    described.work_position = {work.x * scale, work.y * scale};
    described.work_size = {static_cast<std::uint32_t>(work.width * scale),
                           static_cast<std::uint32_t>(work.height * scale)};
    described.scale_factor = scale;
    return described;
}

}  // namespace

void set_window_geometry(GtkWindow* window, const WindowEntry& entry) {
    gtk_window_set_default_size(window, rounded(entry.size.width), rounded(entry.size.height));
    if (entry.min_size) {
        GdkGeometry hints{};
        hints.min_width = rounded(entry.min_size->width);
        hints.min_height = rounded(entry.min_size->height);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    // Comes after the minimum on purpose: the fixed size replaces those hints, so a minimum size
    // has no effect on a window that cannot be resized.
    if (!entry.resizable) {
        hold_size(window, rounded(entry.size.width), rounded(entry.size.height));
    }
    if (entry.centred) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
}

void move_window_to(GtkWindow* window, PhysicalPosition position) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // Whole-number division drops the remainder: at scale 2 an x of 301 becomes 150, which is
    // physical 300.
    gtk_window_move(window, position.x / scale, position.y / scale);
    // GTK keeps a hidden window's new position for its next showing, but skips it there when it is the
    // position GTK itself asked for last, however the window was moved since: it would show where it was
    // last. The window system is told at once, so that it shows where it was sent.
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // A window not yet realized has no GdkWindow to move, and a mapped one has already been moved
    // by the call above.
    if (native != nullptr && !gtk_widget_get_mapped(GTK_WIDGET(window))) {
        gdk_window_move(native, position.x / scale, position.y / scale);
    }
}

void resize_window_to(GtkWindow* window, PhysicalSize size, bool resizable) {
    const auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    const int width = static_cast<int>(size.width / scale);
    const int height = static_cast<int>(size.height / scale);
    if (resizable) {
        gtk_window_resize(window, width, height);
    } else {
        // A plain resize would be stopped by the bounds set earlier, so they are set anew with the
        // size.
        hold_size(window, width, height);
    }
}

// Gives the widgets of a window that is not on screen their sizes, without showing it.
void lay_out_hidden_window(GtkWindow* window, PhysicalSize size) {
    GtkWidget* widget = GTK_WIDGET(window);
    const auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(widget));
    // GTK allocates only what has been measured first.
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(widget, &minimum, nullptr);
    // Never less than the measured minimum, which GTK would warn about. At scale 1, 200 by 100
    // with a minimum of 320 by 50 is laid out as 320 by 100.
    GtkAllocation allocation{0, 0, std::max(static_cast<int>(size.width / scale), minimum.width),
                             std::max(static_cast<int>(size.height / scale), minimum.height)};
    gtk_widget_size_allocate(widget, &allocation);
}

void centre_window_on_monitor(GtkWindow* window) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // A realized window is centred on the monitor it is on, one without a GdkWindow on the primary
    // monitor.
    GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native)
                                            : gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor; the first one then serves. With no monitor at all
    // the window stays where it is.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    // All of this is in logical pixels, so no scale is applied. In a work area starting at 0 and
    // 1920 wide, an 800 wide window goes to x 560; one wider than the area starts to the left of
    // it.
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

PhysicalSize window_outer_size(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    const int scale = gtk_widget_get_scale_factor(widget);
    GdkWindow* native = gtk_widget_get_window(widget);
    int width = 0;
    int height = 0;
    // The frame extents include the window manager's title bar and borders. The size GTK gives for
    // a hidden window does not, so the result can grow once the window is shown.
    if (native != nullptr && gtk_widget_get_visible(widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(native, &frame);
        width = frame.width;
        height = frame.height;
    } else {
        gtk_window_get_size(window, &width, &height);
    }
    // Clamped before the conversion, since a negative value would turn into a huge unsigned one.
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                        static_cast<std::uint32_t>(std::max(0, height * scale))};
}

base::Result<CursorPosition> pointer_on_screen() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display == nullptr ? nullptr : gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    if (pointer == nullptr) {
        return base::fail(base::AppError(base::AppError::Kind::Io, "no pointer device"));
    }
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    // The scale is that of the monitor under the pointer: a logical x of 700 at scale 2 gives
    // 1400. Without a monitor the position is returned unscaled.
    const int scale = monitor == nullptr ? 1 : gdk_monitor_get_scale_factor(monitor);
    return CursorPosition{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

std::vector<Monitor> screen_monitors() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> found;
    // Without a display the loop never starts and the list is empty.
    for (int index = 0; display != nullptr && index < gdk_display_get_n_monitors(display); ++index) {
        found.push_back(describe(gdk_display_get_monitor(display, index)));
    }
    return found;
}

std::optional<Monitor> screen_primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display == nullptr ? nullptr : gdk_display_get_primary_monitor(display);
    // No other monitor is put in its place here, unlike when centring: the caller has to handle an
    // empty result.
    if (primary == nullptr) {
        return std::nullopt;
    }
    return describe(primary);
}

}  // namespace quorvale::platform
