#pragma once

#include <optional>
#include <string_view>

#include "app/blocking_pool.hpp"
#include "base/error.hpp"
#include "platform/shell.hpp"
#include "records/records.hpp"

// The application commands of the pages' menus and keys, by fixed id. They reach the core through the
// command `menu_command` and through the shell's menu-event listener; both run handle_menu_action.
namespace quorvale::app {

struct AppMenuCommand {
    enum class Kind { open_settings, about, close_window, quit_app, welcome, forward, zoom };
    Kind kind = Kind::open_settings;
    bool check_for_updates = false;             // about only
    std::optional<records::MenuAction> action;  // forward and zoom only
    friend bool operator==(const AppMenuCommand&, const AppMenuCommand&) = default;
};

// The command of an id, compared byte for byte; none for any other id (the tray's ids among them).
std::optional<AppMenuCommand> parse_menu_id(std::string_view id);

// Carries out the id's command: opens Settings (at "about", with an update check in the background when
// asked and the updater is running), closes whichever of main, settings and welcome has the focus, quits
// on the pool through the quit sequence, opens Welcome, or sends the id to the main page as
// "menu-action" (bringing the main window forward first, except for zoom). An unknown id does nothing;
// no failure is reported.
void handle_menu_action(const platform::ShellHandle& app, BlockingPool& pool, std::string_view id);

// The command's body: "Unknown menu command" (AppError::Settings) for an id not in the table, else
// handle_menu_action.
base::Status menu_command(const platform::ShellHandle& app, BlockingPool& pool, std::string_view id);

}  // namespace quorvale::app
