// The program over the loopback test host, for the browser test: the real core, the real pages and the
// command door. Prints "address <page address with token>" once the windows exist, then reads lines
// from standard input: "emit" sends the core's "recording-status" to the pages, "dialog <paths>" (tab
// between paths) scripts the next file dialog's answer and prints "scripted" once it is in place, so that a
// test asks for the dialog only after that, "drag-drop <payload>" sends the main window the shell's
// "drag-drop" event, "app-error <text>" has the core report a failure of that text to the pages,
// "release-models" lets the model site finish its held file, "press
// <accelerator>" presses a global shortcut, "windows" prints "windows <label> ..." of the windows shown,
// "quit" quits as the program does.
//
// Usage: loopback_host <instance folder> [--peers <folder>] [--screen <width>x<height>] [--local-engine].
// With peers (tests/e2e/settings_peers.hpp) the core's updates, model downloads, connection test, shortcuts
// and recordings reach them, and a line "peer ..." for each goes out before the address. With a screen, the
// screenshots freeze a picture of that size in which every pixel tells its place (coordinate_picture) in
// place of the X display's. With the local engine (tests/e2e/local_engine.hpp) recordings are transcribed
// by this build's speech helper with generated models.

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
#include "app/screenshot_flow.hpp"
#include "app/shell_snip_window.hpp"
#include "app/shortcut_registrar.hpp"
#include "app/app_core.hpp"
#include "app/program_steps.hpp"
#include "app/startup.hpp"
#include "app/web_asset_table.hpp"
#include "app/worker_pool.hpp"
#include "base/app_identity.hpp"
#include "base/error.hpp"
#include "fakes/fake_screen_capture.hpp"
#include "library/snip/snipper.hpp"
#include "net/update/release_updater.hpp"
#include "platform/accelerator.hpp"
#include "local_engine.hpp"
#include "settings_peers.hpp"
#include "support/loopback_shell.hpp"

namespace {

using namespace quorvale;

// The snip overlay over a picture of the given size in place of the X display's screen.
class PictureScreenshots final : public app::SnipperStep {
public:
    PictureScreenshots(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

    void build(const platform::ShellHandle& app) override {
        app->states().manage(std::make_shared<library::Snipper>());
        auto window = std::make_shared<app::ShellSnipWindow>(app);
        app->states().manage(window);
        auto capture = std::make_shared<testing::FakeScreenCapture>(testing::FakeScreenCapture::covering(width_, height_));
        app->states().manage(std::make_shared<app::ScreenshotTools>(app::ScreenshotTools{
            std::move(capture), std::make_shared<testing::FakeForegroundWindow>(), window, {}}));
    }

private:
    std::uint32_t width_;
    std::uint32_t height_;
};

struct HostOptions {
    std::optional<std::string> peers;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> screen;
    bool local_engine = false;
};

std::optional<HostOptions> read_options(int argc, char** argv) {
    HostOptions options;
    for (int at = 2; at < argc; ++at) {
        const std::string_view name = argv[at];
        if (name == "--local-engine") {
            options.local_engine = true;
            continue;
        }
        if (at + 1 == argc) {
            return std::nullopt;
        }
        const std::string value = argv[++at];
        unsigned width = 0;
        unsigned height = 0;
        if (name == "--peers") {
            options.peers = value;
        } else if (name == "--screen" && std::sscanf(value.c_str(), "%ux%u", &width, &height) == 2 && width > 0 &&
                   height > 0) {
            options.screen = std::pair{width, height};
        } else {
            return std::nullopt;
        }
    }
    return argc >= 2 ? std::optional(options) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<HostOptions> options = read_options(argc, argv);
    if (!options) {
        std::fputs("usage: loopback_host <instance folder> [--peers <folder>] [--screen <width>x<height>] [--local-engine]\n", stderr);
        return 2;
    }
    std::shared_ptr<testing::SettingsPeers> peers;
    if (options->peers) {
        peers = std::make_shared<testing::SettingsPeers>(*options->peers);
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
    if (peers || options->local_engine) {
        parts.steps.adjust_core = [peers, local_engine = options->local_engine](app::AppCoreParts& core) {
            if (peers) {
                peers->adjust_core(core);
            }
            if (local_engine) {
                if (const auto missing = testing::use_local_test_engine(core)) {
                    std::fprintf(stderr, "loopback_host: no local speech engine: %s\n", missing->c_str());
                }
            }
        };
    }
    if (options->screen) {
        parts.steps.snipper = std::make_shared<PictureScreenshots>(options->screen->first, options->screen->second);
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
                std::printf("scripted\n");
                std::fflush(stdout);
            } else if (line.starts_with("app-error ")) {
                host->run_on_main([host, text = line.substr(std::string_view("app-error ").size())] {
                    if (auto core = host->states().get<app::AppCore>()) {
                        core->events->app_error(base::io_error(text));
                    }
                });
            } else if (line.starts_with("drag-drop ")) {
                // Files dragged over the main window, as the desktop shell reports them.
                (void)host->emit_to("main", "drag-drop", line.substr(std::string_view("drag-drop ").size()));
            } else if (line.starts_with("press ")) {
                if (auto hotkey = platform::parse_accelerator(line.substr(6))) {
                    host->press_shortcut(app::shortcut_key(*hotkey));
                }
            } else if (line == "windows") {
                host->run_on_main([host] {
                    std::string shown = "windows";
                    for (const char* label : {"main", "settings", "welcome", "popup", "pill", "snip"}) {
                        if (host->window_visible(label).value_or(false)) {
                            shown += std::string(" ") + label;
                        }
                    }
                    std::printf("%s\n", shown.c_str());
                    std::fflush(stdout);
                });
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
