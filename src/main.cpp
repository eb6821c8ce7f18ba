#include <algorithm>
#include <thread>

#include "app/app_commands.hpp"
#include "app/program_steps.hpp"
#include "app/startup.hpp"
#include "app/update_setup.hpp"
#include "app/web_asset_table.hpp"
#include "app/worker_pool.hpp"
#include "base/startup_mark.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/software_drawing.hpp"

int main() {
    using namespace quorvale;
    base::startup_mark("main");
    // Before any thread starts: it sets the environment.
    platform::skip_compositing_renderer_without_gpu();
    // Held here as well, so that the workers are joined on this thread once the program has ended.
    const auto pool = app::make_worker_pool(std::max(2u, std::min(4u, std::thread::hardware_concurrency())));
    // The command door outlives the shell: calls still running when the loop ends answer into nothing.
    app::AppCommands commands(2);
    app::AppRunParts parts;
    parts.shell = std::make_shared<platform::GtkShellBuilder>();
    parts.pool = pool;
    parts.commands = [&commands](const platform::ShellHandle& app, platform::CommandCall call) {
        commands.invoke(app, std::move(call));
    };
    parts.assets = app::embedded_web_assets();
    parts.steps = app::program_startup_steps(pool, app::program_updater());
    return app::app_run(std::move(parts));
}
