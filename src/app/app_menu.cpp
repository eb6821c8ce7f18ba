#include "app/app_menu.hpp"

#include <array>
#include <string>
#include <utility>

#include "app/page_events.hpp"
#include "app/startup.hpp"
#include "app/window_set.hpp"
#include "app/windows.hpp"
#include "json/enum_names.hpp"
#include "net/update/updates.hpp"

namespace quorvale::app {

namespace {

using Kind = AppMenuCommand::Kind;

constexpr std::array<std::pair<std::string_view, AppMenuCommand>, 6> own_commands{{
    {"settings", {Kind::open_settings, false, std::nullopt}},
    {"about", {Kind::about, false, std::nullopt}},
    {"check-updates", {Kind::about, true, std::nullopt}},
    {"close-window", {Kind::close_window, false, std::nullopt}},
    {"quit-app", {Kind::quit_app, false, std::nullopt}},
    {"welcome", {Kind::welcome, false, std::nullopt}},
}};

bool is_zoom(records::MenuAction action) {
    return action == records::MenuAction::zoom_in || action == records::MenuAction::zoom_out ||
           action == records::MenuAction::zoom_reset;
}

// The updater's check, when the updater runs; its outcome reaches the pages as "update-status" only.
void start_update_check(const platform::ShellHandle& app, BlockingPool& pool) {
    auto updates = app->states().get<net::update::Updates>();
    auto context = app->states().get<net::update::UpdateContext>();
    if (updates && context) {
        pool.spawn([updates, context] { net::update::menu_update_check_task(updates, *context); });
    }
}

void close_focused_window(platform::Shell& app) {
    for (std::string_view label : {window_label::main, window_label::settings, window_label::welcome}) {
        if (!app.has_window(label)) {
            continue;
        }
        if (auto focused = app.window_focused(label); focused && *focused) {
            // A window that refuses stays open, as with its own close button.
            (void)app.request_window_close(label);
        }
    }
}

}  // namespace

std::optional<AppMenuCommand> parse_menu_id(std::string_view id) {
    for (const auto& [own_id, command] : own_commands) {
        if (own_id == id) {
            return command;
        }
    }
    if (auto action = json::enum_from_name<records::MenuAction>(id)) {
        return AppMenuCommand{is_zoom(*action) ? Kind::zoom : Kind::forward, false, *action};
    }
    return std::nullopt;
}

void handle_menu_action(const platform::ShellHandle& app, BlockingPool& pool, std::string_view id) {
    const auto command = parse_menu_id(id);
    if (!command) {
        return;
    }
    switch (command->kind) {
        case Kind::open_settings:
            // A menu item has no one to answer; the next click tries again.
            (void)open_settings_window(*app, std::nullopt);
            break;
        case Kind::about:
            // A menu item has no one to answer; the next click tries again.
            (void)open_settings_window(*app, std::string("about"));
            if (command->check_for_updates) {
                start_update_check(app, pool);
            }
            break;
        case Kind::close_window:
            close_focused_window(*app);
            break;
        case Kind::quit_app:
            pool.spawn([app] { quit_app(*app); });
            break;
        case Kind::welcome:
            (void)open_welcome_window(*app);  // a menu item has no one to answer; the next click tries again
            break;
        case Kind::forward:
            show_main_window(*app);
            [[fallthrough]];
        case Kind::zoom:
            // A main page not loaded has no use for the action.
            (void)emit_to(*app, window_label::main, ipc::events::menu_action, *command->action);
            break;
    }
}

base::Status menu_command(const platform::ShellHandle& app, BlockingPool& pool, std::string_view id) {
    if (!parse_menu_id(id)) {
        return base::fail(base::AppError::Kind::Settings, "Unknown menu command");
    }
    handle_menu_action(app, pool, id);
    return {};
}

}  // namespace quorvale::app
