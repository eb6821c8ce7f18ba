#include <algorithm>
#include <thread>

#include "app/quick_start_steps.hpp"
#include "app/stand_in_commands.hpp"
#include "app/startup.hpp"
#include "app/tray.hpp"
#include "app/web_asset_table.hpp"
#include "app/worker_pool.hpp"
#include "platform/linux/gtk_shell.hpp"

int main() {
    using namespace quorvale;
    // Held here as well, so that the workers are joined on this thread once the program has ended.
    const auto pool = app::make_worker_pool(std::max(2u, std::min(4u, std::thread::hardware_concurrency())));
    app::AppRunParts parts;
    parts.shell = std::make_shared<platform::GtkShellBuilder>();
    parts.pool = pool;
    parts.commands = app::answer_stand_in_command;
    parts.assets = app::embedded_web_assets();
    parts.steps.tray = std::make_shared<app::ProgramTray>(pool);
    // Recording starts and screenshots are not plugged in yet: the controller answers such a start with
    // an error, and the screenshot shortcut's press does nothing.
    parts.steps.quick_start = std::make_shared<app::QuickStartSetup>(nullptr);
    parts.steps.login_item = std::make_shared<app::LoginItemSetup>();
    parts.steps.shortcuts = std::make_shared<app::ShortcutsSetup>(pool, nullptr);
    return app::app_run(std::move(parts));
}
