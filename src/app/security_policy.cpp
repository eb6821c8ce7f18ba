/*
 * Lists which shell commands each window may call. The lists are put together from small groups of
 * names; each window gets the event commands, and the popup and snip windows get nothing more.
 */
#include "app/security_policy.hpp"

#include <string>

#include "platform/shell_commands.hpp"

namespace quorvale::app {

namespace {

namespace sc = platform::shell_command;

// Copies the views into strings that the grants can own.
std::vector<std::string> names(std::initializer_list<std::string_view> commands) {
    return {commands.begin(), commands.end()};
}

std::vector<std::string> event_commands() {
    return names({sc::event_listen, sc::event_unlisten, sc::event_emit, sc::event_emit_to});
}

// Appends the lists in argument order and keeps duplicates, so a command named in two of them
// would appear twice.
template <typename... Lists>
std::vector<std::string> joined(Lists... lists) {
    std::vector<std::string> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

}  // namespace

std::vector<platform::CapabilityGrant> window_capability_grants() {
    const auto window_commands = names({sc::window_close, sc::window_minimize, sc::window_toggle_maximize,
                                        sc::window_is_maximized, sc::window_start_dragging});
    // A window can stand in more than one grant: "settings" and "welcome" each have a general one
    // and the keyboard one at the end. A change to a window's rights has to consider both.
    return {
        {.identifier = "main-settings",
         .windows = {"main", "settings"},
         .commands = joined(event_commands(), window_commands, names({sc::window_internal_toggle_maximize}),
                            names({sc::clipboard_write_text, sc::clipboard_write_html, sc::dialog_open}))},
        {.identifier = "welcome",
         .windows = {"welcome"},
         .commands = joined(event_commands(), window_commands)},
        {.identifier = "pill",
         .windows = {"pill"},
         .commands = joined(event_commands(), names({sc::window_start_dragging}))},
        {.identifier = "popup", .windows = {"popup"}, .commands = event_commands()},
        {.identifier = "snip", .windows = {"snip"}, .commands = event_commands()},
        // The windows with a shortcut recorder hold the keyboard while it listens.
        {.identifier = "shortcut-recorders",
         .windows = {"settings", "welcome"},
         .commands = names({sc::window_hold_keyboard})},
    };
}

}  // namespace quorvale::app
