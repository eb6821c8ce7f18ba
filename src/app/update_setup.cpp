/*
 * Ties the updater to the program's start and end. The start registers the update state and its
 * context with the shell, then launches the update thread with links back to them. The exit path
 * fetches the same two objects from the shell, so it has something to install only after a start.
 * The sleeper is shared by this object and the thread, which is how the exit reaches a waiting
 * thread.
 */
#include "app/update_setup.hpp"

#include "app/app_core.hpp"
#include "app/page_events.hpp"
#include "app/shell_notifier.hpp"
#include "base/app_identity.hpp"
#include "net/update/release_updater.hpp"
#include "platform/executable_path.hpp"

namespace quorvale::app {

void ShellUpdateSink::update_status(const records::UpdateStatus& status) {
    // Once the shell is gone the status is dropped, as no page is left to receive it.
    if (const auto app = app_.lock()) {
        // An event is news: a page that misses it reads the state when it loads.
        (void)emit_all(*app, ipc::events::update_status, status);
    }
}

UpdatesSetup::UpdatesSetup(std::shared_ptr<net::update::UpdaterService> service,
                           std::shared_ptr<net::update::StoppableSleeper> sleeper)
    : service_(std::move(service)), sleeper_(std::move(sleeper)) {}

void UpdatesSetup::start(const platform::ShellHandle& app, const CoreHandle& core) {
    // Without a known executable path this clean-up is skipped and the start goes on.
    if (const auto executable = platform::current_executable()) {
        net::update::finish_started_update(*executable);
    }
    auto updates = std::make_shared<net::update::Updates>(std::string(base::program_version));
    auto context = std::make_shared<net::update::UpdateContext>(
        net::update::UpdateContext{service_, core->proxy, std::make_shared<ShellUpdateSink>(app), {}});
    app->states().manage(updates);
    app->states().manage(context);

    // The thread holds the program's parts only weakly, so that it never keeps them past the program's end.
    std::weak_ptr<AppCore> weak_core = core;
    std::weak_ptr<platform::Shell> weak_app = app;
    net::update::UpdateThreadLinks links;
    links.auto_update_on = [weak_core] {
        const auto held = weak_core.lock();
        // A core that is gone reads as automatic updates being off.
        return held && held->settings().autoUpdate;
    };
    links.updates = [weak_app]() -> std::shared_ptr<net::update::Updates> {
        const auto held = weak_app.lock();
        // Null once the shell has ended, so the thread has to look the state up again each time it
        // needs it.
        return held ? held->states().get<net::update::Updates>() : nullptr;
    };
    links.context = *context;
    links.notifier = std::make_shared<ShellNotifier>(app);
    links.sleeper = sleeper_;
    net::update::spawn_update_thread(std::move(links));
}

void UpdatesSetup::install_on_exit(const platform::ShellHandle& app, bool busy) {
    // The waits are stopped before the states are tested, so this happens even when nothing was
    // registered.
    sleeper_->stop();
    auto updates = app->states().get<net::update::Updates>();
    auto context = app->states().get<net::update::UpdateContext>();
    if (updates && context) {
        net::update::install_update_on_exit(*updates, *context, busy);
    }
}

std::shared_ptr<net::update::UpdaterService> program_updater() {
    return net::update::make_release_updater(
        net::update::built_in_updater_settings(std::string(base::program_version)));
}

}  // namespace quorvale::app
