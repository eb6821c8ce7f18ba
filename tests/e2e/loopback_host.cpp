// The program over the loopback test host, for the browser test: the real core, the real pages and the
// command door. Prints "address <page address with token>" once the windows exist, then reads lines
// from standard input: "emit" sends the core's "recording-status" to the pages, "dialog <paths>" (tab
// between paths) scripts the next file dialog's answer, "drag-drop <payload>" sends the main window the
// shell's "drag-drop" event, "release-models" lets the model site finish its held file, "quit" quits as
// the program does.
//
// Usage: loopback_host <instance folder> [--peers <folder>]. With peers (tests/e2e/settings_peers.hpp)
// the core's updates, model downloads, connection test, shortcuts and recordings reach them, and a line
// "peer ..." for each goes out before the address.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_commands.hpp"
#include "app/app_core.hpp"
#include "app/program_steps.hpp"
#include "app/startup.hpp"
#include "app/web_asset_table.hpp"
#include "app/worker_pool.hpp"
#include "base/app_identity.hpp"
#include "net/update/release_updater.hpp"
#include "settings_peers.hpp"
#include "support/loopback_shell.hpp"

int main(int argc, char** argv) {
    using namespace quorvale;
    const bool with_peers = argc == 4 && std::string_view(argv[2]) == "--peers";
    if (argc != 2 && !with_peers) {
        std::fputs("usage: loopback_host <instance folder> [--peers <folder>]\n", stderr);
        return 2;
    }
    std::shared_ptr<testing::SettingsPeers> peers;
    if (with_peers) {
        peers = std::make_shared<testing::SettingsPeers>(argv[3]);
        for (const std::string& line : peers->announcements()) {
            std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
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
    // The program's own steps. Without peers the updater has no server, so nothing leaves the machine.
    const std::string version(base::program_version);
    net::update::UpdaterSettings updater;
    updater.running_version = version;
    if (peers) {
        updater = peers->updater(version);
        builder->x11_display = peers->display();
    }
    parts.steps = app::program_startup_steps(pool, net::update::make_release_updater(std::move(updater)));
    if (peers) {
        parts.steps.adjust_core = [peers](app::AppCoreParts& core) { peers->adjust_core(core); };
    }

    std::thread console([builder, pool, weak_peers = std::weak_ptr(peers)] {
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
            } else if (line.starts_with("dialog")) {
                // "dialog <path>\t<path>...": the next file dialog's answer; "dialog" alone cancels it.
                std::vector<std::filesystem::path> answer;
                std::string_view rest = std::string_view(line).substr(std::string_view("dialog").size());
                while (!rest.empty()) {
                    rest.remove_prefix(1);
                    const auto end = std::min(rest.find('\t'), rest.size());
                    answer.emplace_back(std::string(rest.substr(0, end)));
                    rest.remove_prefix(end);
                }
                host->records()->script_dialog(std::move(answer));
            } else if (line.starts_with("drag-drop ")) {
                // Files dragged over the main window, as the desktop shell reports them.
                (void)host->emit_to("main", "drag-drop", line.substr(std::string_view("drag-drop ").size()));
            } else if (line == "release-models") {
                if (const auto peers = weak_peers.lock()) {
                    peers->release_models();
                }
            }
        }
        pool->spawn([host] { app::quit_app(*host); });
    });
    console.detach();  // it ends with the process; standard input may never close
    const int code = app::app_run(std::move(parts));
    peers.reset();  // the sound server, the X server and the proxy stop with it
    return code;
}
