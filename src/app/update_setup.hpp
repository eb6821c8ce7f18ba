#pragma once

#include <memory>

#include "app/startup_steps.hpp"
#include "net/update/update_service.hpp"
#include "net/update/update_thread.hpp"
#include "net/update/updates.hpp"

namespace quorvale::app {

// "update-status" to every window of the program while it runs. Any thread.
class ShellUpdateSink final : public net::update::UpdateEventSink {
public:
    explicit ShellUpdateSink(const platform::ShellHandle& app) : app_(app) {}
    void update_status(const records::UpdateStatus& status) override;

private:
    std::weak_ptr<platform::Shell> app_;  // the registered context must not keep the shell alive
};

// The updater at start-up: registers the `Updates` state and its `UpdateContext` (the service, the proxy
// settings of the core and the pages' sink), removes the tree an update replaced, and starts the daily
// update thread, detached. At the program's end it stops the thread's waits and installs a downloaded
// update unless the program is busy.
class UpdatesSetup final : public UpdatesStep {
public:
    explicit UpdatesSetup(std::shared_ptr<net::update::UpdaterService> service,
                          std::shared_ptr<net::update::StoppableSleeper> sleeper =
                              std::make_shared<net::update::StoppableSleeper>());

    void start(const platform::ShellHandle& app, const CoreHandle& core) override;
    void install_on_exit(const platform::ShellHandle& app, bool busy) override;

private:
    std::shared_ptr<net::update::UpdaterService> service_;
    std::shared_ptr<net::update::StoppableSleeper> sleeper_;
};

// The program's own updater: the release channel of this build.
std::shared_ptr<net::update::UpdaterService> program_updater();

}  // namespace quorvale::app
