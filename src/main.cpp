#include <algorithm>
#include <thread>

#include "app/app_commands.hpp"
#include "app/quick_start_steps.hpp"
#include "app/screenshot_flow.hpp"
#include "app/screenshot_setup.hpp"
#include "app/startup.hpp"
#include "app/tray.hpp"
#include "app/update_setup.hpp"
#include "app/watch_setup.hpp"
#include "app/web_asset_table.hpp"
#include "app/worker_pool.hpp"
#include "platform/linux/gtk_shell.hpp"

int main() {
    using namespace quorvale;
    // Held here as well, so that the workers are joined on this thread once the program has ended.
    const auto pool = app::make_worker_pool(std::max(2u, std::min(4u, std::thread::hardware_concurrency())));
    // The command door outlives the shell: calls still running when the loop ends answer into nothing.
    app::AppCommands commands(2);
    app::AppRunParts parts;
    parts.shell = std::make_shared<platform::GtkShellBuilder>();
    parts.pool = pool;
    parts.commands = [&commands](const platform::ShellHandle& app, const platform::CommandCall& call) {
        commands.invoke(app, call);
    };
    parts.assets = app::embedded_web_assets();
    parts.steps.updates = std::make_shared<app::UpdatesSetup>(app::program_updater());
    parts.steps.tray = std::make_shared<app::ProgramTray>(pool);
    parts.steps.quick_start = std::make_shared<app::QuickStartSetup>();
    parts.steps.login_item = std::make_shared<app::LoginItemSetup>();
    parts.steps.snipper = std::make_shared<app::ScreenshotSetup>();
    parts.steps.watch_folder = std::make_shared<app::WatchFolderSetup>();
    parts.steps.shortcuts = std::make_shared<app::ShortcutsSetup>(pool, [](const platform::ShellHandle& app) {
        auto taken = app::take_screenshot_flow(app);
        return taken ? base::Status() : base::Status(std::unexpect, std::move(taken.error()));
    });
    return app::app_run(std::move(parts));
}
