/*
 * Turns paths into import candidates, imports a request's files into a project, and keeps offered
 * paths until they are taken. An import passes the library hooks that seed templates, refresh the
 * watch folder and queue imported recordings for the pipeline, and it notifies once the library
 * has succeeded. Offers live in the core; taking them empties the list, and paths that can no
 * longer be found are dropped before probing.
 */
#include "app/import_operations.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "app/watch_sync.hpp"
#include "base/failure.hpp"
#include "library/import/import_files.hpp"
#include "library/import/import_probe.hpp"
#include "library/import/project_import.hpp"
#include "pipeline/run/templates.hpp"
#include "storage/languages.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;
using base::AppError;

namespace {

std::vector<records::ImportCandidate> probe_each(const std::vector<fs::path>& files) {
    std::vector<records::ImportCandidate> candidates;
    candidates.reserve(files.size());
    for (const fs::path& file : files) {
        candidates.push_back(library::import::probe_import_file(file));
    }
    return candidates;
}

// The entry can still be found, links followed.
bool still_there(const fs::path& path) {
    std::error_code error;
    (void)fs::status(path, error);  // only the error is read
    // Any error counts as gone: a deleted file, a link whose target is missing, or a folder that
    // may not be searched.
    return !error;
}

}  // namespace

std::vector<records::ImportCandidate> probe_import(const std::vector<fs::path>& paths) {
    return probe_each(library::import::collect_import_files(paths));
}

base::Result<records::ImportOutcome> import_recordings(AppCore& core, const records::ImportRequest& request,
                                                       records::ImportSource source) {
    // Both request checks come before the settings are read or the library is called, so a refused
    // request creates nothing.
    TRY(storage::check_language_choice(request.language));
    if (request.items.empty()) {
        return base::fail(AppError::Kind::ImportFailed, "Choose at least one file to import");
    }
    // This copy must outlive the import, because root refers into it and the hooks capture root by
    // reference.
    const records::Settings settings = core.settings();
    const fs::path& root = settings.root;
    // A recording follows the settings' language unless the request chose another.
    std::optional<std::string> language;
    // With settings on en, a request for en leaves this empty, while a request for de passes de to
    // the pipeline.
    if (request.language != settings.language) {
        language = request.language;
    }

    library::import::ImportHooks hooks;
    hooks.seed_project = [&root](const fs::path& project_folder) {
        // The templates are a convenience; the import goes on without them.
        (void)pipeline::ensure_templates(root, project_folder.filename().string());
    };
    hooks.project_created = [&core](const std::string&) { sync_watch_folder(core); };
    hooks.imported = [&](const std::string& project, const std::string& folder) {
        auto queued = core.queue_pipeline({root, project, folder, language, request.kind}, true);
        // A recording that cannot be queued is reported as an event and does not fail the import.
        if (!queued) {
            core.events->app_error(queued.error());
        }
    };
    // A failure returns from here, so notify_status is not reached.
    auto outcome =
        TRY(library::import::import_into_project(root, request, source, core.encoder_factory, hooks));
    core.notify_status();
    return outcome;
}

void offer_imports(AppCore& core, const std::vector<fs::path>& paths) {
    // Collected before the offers are opened, so the search for files does not run inside the
    // callback.
    std::vector<fs::path> files = library::import::collect_import_files(paths);
    core.with_import_offers([&](std::vector<fs::path>& offers) {
        for (fs::path& file : files) {
            // The search also sees paths added earlier in this loop, so a file listed twice in one
            // call is offered once. Paths are compared as written, without asking the file system.
            if (std::ranges::find(offers, file) == offers.end()) {
                offers.push_back(std::move(file));
            }
        }
    });
}

base::Result<records::ImportOutcome> AppCore::import_recordings(const records::ImportRequest& request,
                                                                records::ImportSource source) {
    // The app:: prefix is needed, since the bare name would find this member and hide the free
    // function.
    return app::import_recordings(*this, request, source);
}

void AppCore::offer_imports(const std::vector<fs::path>& paths) {
    app::offer_imports(*this, paths);
}

std::vector<records::ImportCandidate> take_import_offers(AppCore& core) {
    std::vector<fs::path> taken = core.with_import_offers([](std::vector<fs::path>& offers) {
        std::vector<fs::path> all;
        // The swap leaves the stored list empty, so a second take answers nothing until more files
        // are offered.
        all.swap(offers);
        return all;
    });
    // A path dropped here is not put back; the file has to be offered again.
    std::erase_if(taken, [](const fs::path& path) { return !still_there(path); });
    return probe_each(taken);
}

}  // namespace quorvale::app
