#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/asset_scope.hpp"
#include "platform/screen_capture.hpp"
#include "platform/window_entry.hpp"

namespace quorvale::platform {

// Positions and sizes in physical pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// The pointer on the virtual desktop, in physical pixels.
struct CursorPosition {
    double x = 0;
    double y = 0;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_position;
    PhysicalSize work_size;
    double scale_factor = 1.0;

    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// What happened to a window. The shell never closes or destroys a window on a close request: it reports
// the request and the listener decides.
struct WindowEvent {
    enum class Kind { close_requested, focus_changed, other };
    Kind kind = Kind::other;
    bool focused = false;  // for focus_changed: whether the window has the focus now
};

// The program's windows, the events to their pages, and the monitors they are placed on.
//
// Threading:
// - Every operation may be called from any thread. Window and monitor operations are carried out on the
//   main thread: called from another thread, the caller waits for the answer; called on the main thread,
//   they run at once. So never call them while holding a lock that code on the main thread may take.
// - emit_to, emit_all and emit_to_shown never wait for a page; events reach each window in the order sent.
// - allow_asset_file, hold_asset and withdraw_asset may be called from any thread and do not wait for the
//   main thread.
// - hide_window answers once the display has taken the window off the screen.
// - The window listener of the shell builder is called on the main thread and must hand long work to a
//   worker.
//
// Failures are AppError::Io carrying the shell's own text; a window that does not exist is
// window_not_found.
class PageWindows {
public:
    virtual ~PageWindows() = default;

    // Windows, by label.
    virtual bool has_window(std::string_view label) = 0;
    // Builds the window from its entry; hidden unless the entry says visible.
    virtual base::Status create_window(const WindowEntry& entry) = 0;
    virtual base::Status show_window(std::string_view label) = 0;
    virtual base::Status hide_window(std::string_view label) = 0;
    virtual base::Status focus_window(std::string_view label) = 0;
    virtual base::Status unminimize_window(std::string_view label) = 0;
    virtual base::Status set_window_enabled(std::string_view label, bool enabled) = 0;
    // Centres the window on its monitor.
    virtual base::Status centre_window(std::string_view label) = 0;
    virtual base::Status move_window(std::string_view label, PhysicalPosition position) = 0;
    virtual base::Status resize_window(std::string_view label, PhysicalSize size) = 0;
    virtual base::Result<PhysicalSize> window_outer_size(std::string_view label) = 0;
    virtual base::Result<bool> window_visible(std::string_view label) = 0;
    virtual base::Result<bool> window_focused(std::string_view label) = 0;
    // Asks the window to close, as its close control does; the window listener receives the request.
    virtual base::Status request_window_close(std::string_view label) = 0;
    // Asks the window manager for rounded corners where it offers them; harmless where it does not.
    virtual base::Status round_window_corners(std::string_view label) = 0;
    // While held, every key press goes to the shown window, combinations that another program or this
    // one grabs as global shortcuts too (an active grab of the keyboard); hiding the window lets go.
    virtual base::Status hold_keyboard(std::string_view label, bool held) = 0;

    // Events to the pages: the payload is compact JSON text.
    virtual base::Status emit_to(std::string_view label, std::string_view event,
                                 std::string_view payload) = 0;
    virtual base::Status emit_all(std::string_view event, std::string_view payload) = 0;
    // To the windows on the screen only: for readings that a page only draws and the next one replaces.
    virtual base::Status emit_to_shown(std::string_view event, std::string_view payload) = 0;

    // Lets the pages load this one local file through the shell.
    virtual base::Status allow_asset_file(const std::filesystem::path& file) = 0;
    // Lets the pages load bytes held in memory as the local file `file` (absolute; no file need be there)
    // until they are withdrawn: a picture made for a page, which then never touches the disk.
    virtual void hold_asset(const std::filesystem::path& file, HeldAsset asset) = 0;
    virtual void withdraw_asset(const std::filesystem::path& file) = 0;

    // Draws the picture under the window's page, stretched over the window, until cleared: its pixels reach
    // the screen with no transfer to the page nor decoding there. False when this shell or window draws
    // no picture under its page; the page must then show the picture itself.
    virtual bool show_picture_under_page(std::string_view /*label*/, const CapturedImage& /*picture*/) {
        return false;
    }
    virtual void clear_picture_under_page(std::string_view /*label*/) {}

    // Monitors.
    virtual base::Result<CursorPosition> cursor_position() = 0;
    virtual base::Result<std::vector<Monitor>> monitors() = 0;
    // None when the system names no primary monitor.
    virtual base::Result<std::optional<Monitor>> primary_monitor() = 0;
};

inline base::AppError window_not_found(std::string_view label) {
    return base::AppError(base::AppError::Kind::Io, "window not found: " + std::string(label));
}

}  // namespace quorvale::platform
