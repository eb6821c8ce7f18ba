/*
 * Builds the set of start-up steps with one new object for each. The tray and the shortcuts share
 * the caller's pool, and the updater service is moved into the updates step.
 */
#include "app/program_steps.hpp"

#include "app/quick_start_steps.hpp"
#include "app/screenshot_flow.hpp"
#include "app/screenshot_setup.hpp"
#include "app/tray.hpp"
#include "app/update_setup.hpp"
#include "app/watch_setup.hpp"

namespace quorvale::app {

StartupSteps program_startup_steps(const std::shared_ptr<BlockingPool>& pool,
                                   std::shared_ptr<net::update::UpdaterService> updater) {
    StartupSteps steps;
    steps.updates = std::make_shared<UpdatesSetup>(std::move(updater));
    steps.tray = std::make_shared<ProgramTray>(pool);
    steps.quick_start = std::make_shared<QuickStartSetup>();
    steps.login_item = std::make_shared<LoginItemSetup>();
    steps.snipper = std::make_shared<ScreenshotSetup>();
    steps.watch_folder = std::make_shared<WatchFolderSetup>();
    steps.shortcuts = std::make_shared<ShortcutsSetup>(pool, [](const platform::ShellHandle& app) {
        // The shortcuts need only success or failure, so the flow's value is dropped and its error
        // is moved into a Status. std::unexpect selects the constructor that builds the error
        // state.
        auto taken = take_screenshot_flow(app);
        return taken ? base::Status() : base::Status(std::unexpect, std::move(taken.error()));
    });
    return steps;
}

}  // namespace quorvale::app
