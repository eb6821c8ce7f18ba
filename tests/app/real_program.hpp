#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "app/app_commands.hpp"
#include "app/startup.hpp"
#include "app/worker_pool.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "support/handle_probe.hpp"

namespace quorvale::app {

// The program commands that reached the door, by window and name, for a test to wait on what a page has
// asked for. Threading: the shell's main thread notes them; any thread may wait.
class CommandsSeen {
public:
    void note(const std::string& window, const std::string& command) {
        {
            std::lock_guard lock(mutex_);
            seen_.emplace(window, command);
        }
        changed_.notify_all();
    }
    // Whether the window's page sent the command within the limit.
    bool wait_for(const std::string& window, const std::string& command, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return seen_.contains({window, command}); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::pair<std::string, std::string>> seen_;
};

// The real program's run parts on a test desktop: the GTK shell, two workers, the command door, the
// login item probed for the shell's handle and the instance lock in the test's home. The door is called
// through this object, so it outlives the run.
class RealProgram {
public:
    RealProgram(const std::filesystem::path& home, platform::WebAssetTable assets) {
        parts.shell = std::make_shared<platform::GtkShellBuilder>();
        parts.pool = pool;
        parts.commands = [this](const platform::ShellHandle& app, platform::CommandCall call) {
            commands_seen.note(call.window, call.command);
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
    CommandsSeen commands_seen;
    AppRunParts parts;

private:
    AppCommands commands_{2};
};

}  // namespace quorvale::app
