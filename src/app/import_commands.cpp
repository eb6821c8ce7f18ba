/*
 * Registers the import commands at the command door. Probing, importing and taking offers are
 * handed to the blocking pool, while the watch folder suggestion is worked out in the command
 * function itself.
 */
#include "app/import_commands.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/command_states.hpp"
#include "app/import_operations.hpp"
#include "ipc/command_frame.hpp"
#include "library/watch/watch_folder.hpp"
#include "text/unicode.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;

void install_import_commands(ipc::CommandDoor& door) {
    ipc::install_function<commands::ProbeImport, CommandStates>(
        door,
        [](CommandInput<commands::ProbeImport> in)
            -> asio::awaitable<base::Result<std::vector<records::ImportCandidate>>> {
            // The shared vector keeps the paths alive for as long as the work holds it, and
            // copying the callable copies a pointer instead of the list.
            auto paths = std::make_shared<std::vector<std::filesystem::path>>(in.args.paths.begin(),
                                                                              in.args.paths.end());
            // Probing needs nothing from the core; the parameter is there because run_blocking is
            // given the core's state.
            auto work = [paths](AppCore&) -> base::Result<std::vector<records::ImportCandidate>> {
                return probe_import(*paths);
            };
            co_return co_await ipc::run_blocking(*in.pool, in.state<StateKey::core>(), work);
        });
    install_on_core<commands::ImportRecordings>(door, [](AppCore& core, auto in) {
        // The source is fixed here and not taken from the page's request.
        return import_recordings(core, in.args.request, records::ImportSource::file);
    });
    install_on_core<commands::TakeImportOffers>(door,
                                                [](AppCore& core, auto) { return take_import_offers(core); });
    ipc::install_function<commands::SuggestedWatchFolder, CommandStates>(
        door,
        [](CommandInput<commands::SuggestedWatchFolder> in)
            -> asio::awaitable<base::Result<std::optional<std::string>>> {
            const auto home = in.state<StateKey::app>()->known_folders().profile();
            // A missing home folder is an error, whereas a home without a folder to suggest is a
            // success with an empty value.
            if (!home) {
                co_return base::fail(base::io_error("no home folder"));
            }
            auto suggested = library::watch::icloud_import_folder(*home);
            if (!suggested) {
                co_return std::optional<std::string>();
            }
            co_return std::optional<std::string>(text::utf8_lossy(suggested->string()));
        });
}

}  // namespace quorvale::app
