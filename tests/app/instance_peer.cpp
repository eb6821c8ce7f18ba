// A start of the program over a FakeShell, for the single-instance test: runs app_run with the instance
// folder, the config folder and the Documents folder given as arguments. Prints "ready" once set-up is
// done and "main-shown" when its main window is shown, then quits. Gives up after 20 seconds.

#include <cstdio>
#include <thread>

#include "app/startup.hpp"
#include "app/windows.hpp"
#include "fakes/fake_blocking_pool.hpp"
#include "fakes/fake_shell.hpp"

namespace {

using namespace quorvale;

class ReadyTray final : public app::TrayStep {
public:
    base::Status build(const platform::ShellHandle&, const app::CoreHandle&) override {
        std::puts("ready");
        std::fflush(stdout);
        return {};
    }
    void on_menu_event(const platform::ShellHandle&, std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: instance_peer <instance folder> <config folder> <documents folder>\n", stderr);
        return 2;
    }
    auto shell = std::make_shared<testing::FakeShell>();
    shell->set_main_thread(testing::FakeShell::MainThread::queued);
    shell->folders.roaming_folder = argv[2];
    shell->folders.documents_folder = argv[3];
    std::weak_ptr<testing::FakeShell> weak = shell;
    shell->set_observer([weak](const std::string& line) {
        if (line == "show main") {
            std::puts("main-shown");
            std::fflush(stdout);
            if (auto running = weak.lock()) {
                running->exit(0);
            }
        }
    });
    std::jthread deadline([weak](std::stop_token stop) {
        for (int tick = 0; tick < 200 && !stop.stop_requested(); ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (auto running = weak.lock(); running && !stop.stop_requested()) {
            running->exit(3);
        }
    });

    app::AppRunParts parts;
    parts.shell = std::make_shared<testing::FakeShellBuilder>(shell);
    parts.pool = std::make_shared<testing::InlineBlockingPool>();
    parts.steps.tray = std::make_shared<ReadyTray>();
    parts.instance_folder = argv[1];
    const int status = app::app_run(std::move(parts));
    deadline.request_stop();
    return status;
}
