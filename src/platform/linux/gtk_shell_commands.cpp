/*
 * Looks a page's command up by name in a fixed table and runs its step on the page's own window.
 * Steps that need arguments read them first with read_shell_arguments, which is given the reply
 * too, so a step that gets no arguments back returns without answering. The other paths answer
 * through the reply with a success flag and a piece of JSON text, except the dialog step, which
 * hands the reply on so that the answer can come later.
 */
#include "platform/linux/gtk_shell_commands.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/gtk_dialogs.hpp"
#include "platform/page_messages.hpp"
#include "platform/shell_command_arguments.hpp"
#include "platform/shell_commands.hpp"
#include "platform/window_capability.hpp"

namespace quorvale::platform {
namespace {

namespace sc = shell_command;

// A command's step: it answers the page itself, at once or (a dialog) once the user has chosen.
using Step = void (*)(const ShellCommandWindow& target, std::string_view command,
                      const json::Value& arguments, PageReply& reply);

// The answer is JSON text, not a C++ value: a command with nothing to return sends the literal
// null, and failure messages pass through json_text to become JSON strings.
void answer_done(PageReply& reply) {
    reply(true, "null");
}

void close(const ShellCommandWindow& target, std::string_view, const json::Value&, PageReply& reply) {
    // This only asks for the close, as the title bar's button would. GTK sends the delete event
    // from a later turn of the main loop, so the answer goes out first.
    gtk_window_close(target.window);
    answer_done(reply);
}

void minimize(const ShellCommandWindow& target, std::string_view, const json::Value&, PageReply& reply) {
    gtk_window_iconify(target.window);
    answer_done(reply);
}

// Only a window that may be resized and maximized changes; the others answer as if it had.
void toggle_maximize(const ShellCommandWindow& target, std::string_view, const json::Value&,
                     PageReply& reply) {
    if (target.entry->maximizable && target.entry->resizable) {
        // GTK updates this state when the window system reports the change, so a second toggle
        // sent at once may still read the old value.
        if (gtk_window_is_maximized(target.window)) {
            gtk_window_unmaximize(target.window);
        } else {
            gtk_window_maximize(target.window);
        }
    }
    answer_done(reply);
}

void is_maximized(const ShellCommandWindow& target, std::string_view, const json::Value&, PageReply& reply) {
    reply(true, gtk_window_is_maximized(target.window) ? "true" : "false");
}

void hold_keyboard(const ShellCommandWindow& target, std::string_view command, const json::Value& arguments,
                   PageReply& reply) {
    const auto read = read_shell_arguments<shell_arguments::HoldKeyboard>(command, arguments, reply);
    if (!read) {
        return;
    }
    if (auto held = target.hold_keyboard(read->held); !held) {
        reply(false, json_text(held.error().message()));
        return;
    }
    answer_done(reply);
}

// The window follows the pointer from where it is now, as a press on a title bar starts it.
void start_dragging(const ShellCommandWindow& target, std::string_view, const json::Value&,
                    PageReply& reply) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    // Without a seat or a pointer there is nothing to follow: no move starts, and the page still
    // gets null.
    if (pointer != nullptr) {
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // Button 1 is the one whose release ends the move. The position is in root coordinates, as
        // the device reports it, and GDK_CURRENT_TIME stands in because no input event is at hand
        // to take a time from.
        gtk_window_begin_move_drag(target.window, 1, x, y, GDK_CURRENT_TIME);
    }
    answer_done(reply);
}

void write_text(const ShellCommandWindow&, std::string_view command, const json::Value& arguments,
                PageReply& reply) {
    if (const auto read = read_shell_arguments<shell_arguments::ClipboardText>(command, arguments, reply)) {
        write_clipboard_text(read->text);
        answer_done(reply);
    }
}

void write_html(const ShellCommandWindow&, std::string_view command, const json::Value& arguments,
                PageReply& reply) {
    if (const auto read = read_shell_arguments<shell_arguments::ClipboardHtml>(command, arguments, reply)) {
        write_clipboard_html(read->html, read->altText);
        answer_done(reply);
    }
}

// Answered when the user has chosen, without blocking the main loop meanwhile.
void open_dialog(const ShellCommandWindow& target, std::string_view command, const json::Value& arguments,
                 PageReply& reply) {
    if (const auto read = read_shell_arguments<shell_arguments::OpenDialog>(command, arguments, reply)) {
        // Runs only once the arguments have been read, so a malformed call has no effect on the
        // window.
        target.before_dialog();
        // The reply is moved out, so nothing here may use it afterwards; the dialog now has the
        // duty to answer.
        open_dialog_for_page(target.window, open_dialog_options(*read), std::move(reply));
    }
}

// The count must match the rows: too small does not compile, and too large leaves an entry with an
// empty name and a null step, which an empty command would match.
constexpr std::array<std::pair<std::string_view, Step>, 10> steps{{
    {sc::window_close, &close},
    {sc::window_minimize, &minimize},
    {sc::window_toggle_maximize, &toggle_maximize},
    {sc::window_internal_toggle_maximize, &toggle_maximize},
    {sc::window_is_maximized, &is_maximized},
    {sc::window_hold_keyboard, &hold_keyboard},
    {sc::window_start_dragging, &start_dragging},
    {sc::clipboard_write_text, &write_text},
    {sc::clipboard_write_html, &write_html},
    {sc::dialog_open, &open_dialog},
}};

}  // namespace

void run_shell_command(const ShellCommandWindow& target, std::string_view command,
                       const json::Value& arguments, PageReply reply) {
    const auto found = std::ranges::find(steps, command, &std::pair<std::string_view, Step>::first);
    if (found == steps.end()) {
        reply(false, json_text(command_not_allowed(command)));
        return;
    }
    // The reply is this call's own parameter and ends with it. A step that answers later must
    // therefore move it out, never keep the reference.
    found->second(target, command, arguments, reply);
}

}  // namespace quorvale::platform
