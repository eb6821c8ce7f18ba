/*
 * Serves the licence texts, saves a copy of the SBOM where the user chooses, and opens the
 * published SBOM in the browser. The three handlers share one immutable set of links, fixed when
 * the commands are installed. The first two run against the shell through a wrapper that turns
 * exceptions into errors, while the third needs only the desktop launcher and goes to the pool
 * directly.
 */
#include "app/licence_commands.hpp"

#include <exception>
#include <string>

#include "app/command_states.hpp"
#include "base/app_identity.hpp"
#include "base/failure.hpp"
#include "ipc/command_frame.hpp"
#include "net/download_site.hpp"
#include "net/notices/notices.hpp"
#include "storage/launchers.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
namespace notices = net::notices;
using ipc::StateKey;

namespace {

constexpr std::string_view settings_window = "settings";

// Runs `body(shell)` on the blocking pool; a body that throws answers io_error with the failure's text.
template <typename Result, typename Body>
asio::awaitable<base::Result<Result>> on_own_task(ipc::BlockingWorkerPool& pool, platform::ShellHandle app,
                                                  Body body) {
    // An error the body returns passes through unchanged; only a thrown exception is converted.
    // The catch sits inside the work, so the conversion happens on the pool thread, before the
    // result travels back to the coroutine.
    auto work = [body = std::move(body)](platform::Shell& shell) -> base::Result<Result> {
        try {
            return body(shell);
        } catch (const std::exception& failure) {
            return base::fail(base::io_error(failure.what()));
        } catch (...) {
            return base::fail(base::io_error("the task failed without a description"));
        }
    };
    co_return co_await ipc::run_blocking(pool, std::move(app), work);
}

platform::SaveDialogOptions sbom_dialog(platform::Shell& shell) {
    platform::SaveDialogOptions options;
    options.title = "Save SBOM";
    options.file_name =
        notices::sbom_file_name(base::program_version, notices::sbom_platform_word, notices::sbom_arch_word);
    options.filters = {{"SPDX JSON", {"json"}}};
    options.folder = shell.known_folders().downloads();
    // The dialog gets a parent only while the settings window exists; otherwise the option keeps
    // its default.
    if (shell.has_window(settings_window)) {
        options.parent_window = std::string(settings_window);
    }
    return options;
}

}  // namespace

NoticeLinks program_notice_links() {
    // The values are matched to the fields of NoticeLinks by position, so their order must follow
    // the struct.
    return {notices::program_resource_folder(), platform::make_desktop_launcher(),
            std::string(net::built_in_download_site())};
}

void install_licence_commands(ipc::CommandDoor& door, NoticeLinks links) {
    // Each handler, and the work it sends to the pool, holds a share of the links, so they outlive
    // this call.
    const auto shared = std::make_shared<const NoticeLinks>(std::move(links));
    ipc::install_function<commands::Licenses, CommandStates>(
        door,
        [shared](CommandInput<commands::Licenses> in)
            -> asio::awaitable<base::Result<std::optional<std::string>>> {
            auto body = [shared](platform::Shell&) {
                return notices::read_licenses(notices::notices_resource_path(shared->resource_folder));
            };
            co_return co_await on_own_task<std::optional<std::string>>(*in.pool, in.state<StateKey::app>(),
                                                                       std::move(body));
        });
    ipc::install_function<commands::SaveSbom, CommandStates>(
        door,
        [shared](CommandInput<commands::SaveSbom> in)
            -> asio::awaitable<base::Result<std::optional<std::string>>> {
            auto body = [shared](platform::Shell& shell) -> base::Result<std::optional<std::string>> {
                auto chosen = TRY(shell.save_dialog(sbom_dialog(shell)));
                if (!chosen) {
                    // No chosen path is a success without a value: nothing is copied, and the page
                    // can tell it from an error.
                    return std::optional<std::string>();
                }
                const std::filesystem::path& path = *chosen;
                // A failed copy returns here, so the file manager is opened only for a file that
                // was written.
                TRY(notices::copy_sbom_file(notices::notices_resource_path(shared->resource_folder), path));
                // The file is copied; showing it is a convenience.
                (void)storage::reveal_in_file_manager(*shared->launcher, path);
                return std::optional<std::string>(path.string());
            };
            co_return co_await on_own_task<std::optional<std::string>>(*in.pool, in.state<StateKey::app>(),
                                                                       std::move(body));
        });
    ipc::install_function<commands::OpenSbomOnline, CommandStates>(
        door,
        [shared](CommandInput<commands::OpenSbomOnline> in) -> asio::awaitable<base::Result<ipc::Unit>> {
            const std::optional<std::string> address =
                notices::sbom_download_url(base::program_version, shared->download_site);
            // Without an address the command answers at once and never reaches the pool or the
            // launcher.
            if (!address) {
                co_return base::fail(base::io_error(std::string(notices::no_published_sbom)));
            }
            // The opener is watched for a while, on the pool rather than a runtime worker.
            auto open = [address = *address](platform::DesktopLauncher& with) {
                return storage::open_https_url(with, address);
            };
            // The launcher takes the place of the shell as the object the pooled work runs on, and
            // a successful open is answered as a unit.
            co_return ipc::unit_result(co_await ipc::run_blocking(*in.pool, shared->launcher, open));
        });
}

}  // namespace quorvale::app
