#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "json/json.hpp"
#include "platform/page_router.hpp"
#include "platform/window_entry.hpp"

namespace quorvale::platform {

// What a page's own shell command acts on: the page's window, and the steps the commands share with the
// shell's operations.
struct ShellCommandWindow {
    GtkWindow* window = nullptr;
    const WindowEntry* entry = nullptr;
    // Holds or lets go of the keyboard, as the shell's hold_keyboard does for this window.
    std::function<base::Status(bool held)> hold_keyboard;
    // Runs before a dialog the system draws opens.
    std::function<void()> before_dialog;
};

// Carries out one of the shell's own commands (shell_commands.hpp) that a page called on its own window,
// once the router has checked the window may call it, and answers the page: null, a value, or the failure's
// text. A command the shell does not have is refused. Main thread only.
void run_shell_command(const ShellCommandWindow& target, std::string_view command,
                       const json::Value& arguments, PageReply reply);

}  // namespace quorvale::platform
