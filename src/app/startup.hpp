#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/blocking_pool.hpp"
#include "app/startup_steps.hpp"
#include "base/error.hpp"
#include "platform/shell_builder.hpp"

namespace quorvale::app {

// What the program is run with: its shell, its workers and the parts that plug into start-up.
struct AppRunParts {
    std::shared_ptr<platform::ShellBuilder> shell;
    std::shared_ptr<BlockingPool> pool;
    // The command door; commands reach it from the shell on the main thread.
    std::function<void(const platform::ShellHandle& app, platform::CommandCall call)> commands;
    StartupSteps steps;
    // The pages the shell serves; empty for a program without windows' pages (the tests').
    platform::WebAssetTable assets;
    // The folder of the single-instance lock and socket; none: instance_folder of the identifier.
    std::optional<std::filesystem::path> instance_folder;
};

// Builds and runs the program: one instance per user (a later start shows the running instance's main
// window and ends with 0), the shell with its listeners and the set-up hook, then the event loop. Returns
// the exit status; a failed build is reported on standard error as "error while building Quorvale: ...".
// Without a shell or a pool the program cannot run, and says so.
int app_run(AppRunParts parts);

// The set-up hook: builds the event sink and AppCore, registers the shared states, runs the start-up
// steps, creates the six windows hidden, and opens Welcome while onboarding is not finished. The error of
// AppCore, of a window or of the tray stops start-up.
base::Status app_setup(const platform::ShellHandle& app, const StartupSteps& steps);

// The final exit: with AppCore registered, the updater installs a downloaded update unless the program
// is busy.
void app_exit_hook(const platform::ShellHandle& app, const StartupSteps& steps);

// The quit sequence's first steps: a running recording is stopped, so "audio.m4a" is complete and its job
// queued; a failure to stop goes to the pages as "app-error".
void stop_recording_before_quit(platform::Shell& app);

// Quitting (run on the blocking pool): a running recording is stopped first, so "audio.m4a" is complete
// and its job queued; then the shell exits with 0.
void quit_app(platform::Shell& app);

}  // namespace quorvale::app
