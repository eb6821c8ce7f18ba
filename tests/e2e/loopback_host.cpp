// The program over the loopback test host, for the browser test: the real core, the real pages and the
// command door. Prints "address <page address with token>" once the windows exist, then reads lines
// from standard input: "emit" sends the core's "recording-status" to the pages, "quit" quits as the
// program does. The instance folder is the only argument.

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "app/app_commands.hpp"
#include "app/app_core.hpp"
#include "app/program_steps.hpp"
#include "app/startup.hpp"
#include "app/web_asset_table.hpp"
#include "app/worker_pool.hpp"
#include "base/app_identity.hpp"
#include "net/update/release_updater.hpp"
#include "support/loopback_shell.hpp"

int main(int argc, char** argv) {
    using namespace quorvale;
    if (argc != 2) {
        std::fputs("usage: loopback_host <instance folder>\n", stderr);
        return 2;
    }
    auto builder = std::make_shared<testing::LoopbackShellBuilder>();
    const auto pool = app::make_worker_pool(2);
    app::AppCommands commands(2);
    app::AppRunParts parts;
    parts.shell = builder;
    parts.pool = pool;
    parts.commands = [&commands](const platform::ShellHandle& app, const platform::CommandCall& call) {
        commands.invoke(app, call);
    };
    parts.assets = app::embedded_web_assets();
    parts.instance_folder = argv[1];
    // The program's own steps; the updater has no server, so nothing leaves the machine.
    net::update::UpdaterSettings no_server;
    no_server.running_version = std::string(base::program_version);
    parts.steps = app::program_startup_steps(pool, net::update::make_release_updater(std::move(no_server)));

    std::thread console([builder, pool] {
        const std::shared_ptr<testing::LoopbackShell> host = builder->wait_for_host();
        std::printf("address %s\n", host->page_address("index.html").c_str());
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            if (line == "emit") {
                host->run_on_main([host] {
                    if (auto core = host->states().get<app::AppCore>()) {
                        core->events->recording_status(core->recording_status(), core->settings());
                    }
                });
            }
        }
        pool->spawn([host] { app::quit_app(*host); });
    });
    console.detach();  // it ends with the process; standard input may never close
    return app::app_run(std::move(parts));
}
