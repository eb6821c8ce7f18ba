#pragma once

#include <filesystem>
#include <memory>

#include "app/app_commands.hpp"
#include "app/startup.hpp"
#include "app/worker_pool.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "support/handle_probe.hpp"

namespace quorvale::app {

// The real program's run parts on a test desktop: the GTK shell, two workers, the command door, the
// login item probed for the shell's handle and the instance lock in the test's home. The door is called
// through this object, so it outlives the run.
class RealProgram {
public:
    RealProgram(const std::filesystem::path& home, platform::WebAssetTable assets) {
        parts.shell = std::make_shared<platform::GtkShellBuilder>();
        parts.pool = pool;
        parts.commands = [this](const platform::ShellHandle& app, platform::CommandCall call) {
            commands_.invoke(app, std::move(call));
        };
        parts.assets = std::move(assets);
        parts.steps.login_item = probe;
        parts.instance_folder = home / "instance";
        std::filesystem::create_directories(*parts.instance_folder);
    }
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;

    const std::shared_ptr<testing::HandleProbe> probe = std::make_shared<testing::HandleProbe>();
    const std::shared_ptr<BlockingPool> pool = make_worker_pool(2);
    AppRunParts parts;

private:
    AppCommands commands_{2};
};

}  // namespace quorvale::app
