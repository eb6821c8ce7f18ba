#pragma once

#include <string_view>

// The shell's own commands that pages call through the bridge. Their names carry a dot; the program's
// commands never do, so the two cannot be confused.
namespace quorvale::platform::shell_command {

inline constexpr std::string_view event_listen = "event.listen";
inline constexpr std::string_view event_unlisten = "event.unlisten";
inline constexpr std::string_view event_emit = "event.emit";
inline constexpr std::string_view event_emit_to = "event.emit_to";

inline constexpr std::string_view window_start_dragging = "window.start_dragging";
inline constexpr std::string_view window_close = "window.close";
inline constexpr std::string_view window_minimize = "window.minimize";
inline constexpr std::string_view window_toggle_maximize = "window.toggle_maximize";
// The maximize toggle of a double click on a drag region.
inline constexpr std::string_view window_internal_toggle_maximize = "window.internal_toggle_maximize";
inline constexpr std::string_view window_is_maximized = "window.is_maximized";
// While held, the window gets every key press, global shortcuts' too: a shortcut recorder listens.
inline constexpr std::string_view window_hold_keyboard = "window.hold_keyboard";

inline constexpr std::string_view clipboard_write_text = "clipboard.write_text";
inline constexpr std::string_view clipboard_write_html = "clipboard.write_html";

inline constexpr std::string_view dialog_open = "dialog.open";

inline bool is_shell_command(std::string_view name) {
    return name.find('.') != std::string_view::npos;
}

}  // namespace quorvale::platform::shell_command
