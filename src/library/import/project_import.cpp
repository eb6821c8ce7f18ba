/*
 * Imports a batch of audio files into one project, which is looked up first and created when it
 * does not exist. Items are then imported one after another, each ending in either the outcome's
 * folders or its failed list. A project created here is recorded right after seeding, and that
 * record decides at the end whether a wholly failed import may take the folder away again.
 */
#include "library/import/project_import.hpp"

#include <optional>

#include "base/failure.hpp"
#include "library/import/import_file.hpp"
#include "library/import/import_files.hpp"
#include "library/import/seeded_folder.hpp"
#include "storage/project_names.hpp"
#include "storage/projects.hpp"

namespace quorvale::library::import {

namespace fs = std::filesystem;
using base::AppError;

base::Result<records::ImportOutcome> import_into_project(const fs::path& root,
                                                         const records::ImportRequest& request,
                                                         records::ImportSource source,
                                                         const audio::encoder::EncoderFactory& encoders,
                                                         const ImportHooks& hooks) {
    records::ImportOutcome outcome;
    std::optional<SeededFolder> created;
    auto found = storage::resolve_project(root, request.project);
    if (found) {
        // Takes the stored spelling of the name, which may differ in case from the requested one.
        outcome.project = std::move(*found);
    } else if (found.error().kind() == AppError::Kind::ProjectNotFound) {
        auto name = TRY(storage::validate_project_name(request.project));
        TRY(storage::create_project_folder(root, name));
        outcome.project = std::move(name);
        const fs::path folder = root / outcome.project;
        if (hooks.seed_project) {
            hooks.seed_project(folder);
        }
        // Recorded after seeding, so template files count as expected, and before the imports, so
        // whatever those leave behind keeps the folder. When no record can be made, created stays
        // empty and the folder is never removed.
        created = record_seeded_folder(folder);
        if (hooks.project_created) {
            hooks.project_created(outcome.project);
        }
    } else {
        return base::fail(found.error());
    }

    for (const records::ImportItem& item : request.items) {
        auto imported = import_file(root, outcome.project, item, source, encoders);
        if (!imported) {
            outcome.failed.push_back({display_file_name(item.path), imported.error().message()});
            continue;
        }
        outcome.folders.push_back(imported->filename().string());
        if (hooks.imported) {
            hooks.imported(outcome.project, outcome.folders.back());
        }
    }
    // A request without items keeps its new project, since nothing failed.
    if (created && outcome.folders.empty() && !request.items.empty()) {
        remove_if_only_seeded(*created);
    }
    return outcome;
}

}  // namespace quorvale::library::import
