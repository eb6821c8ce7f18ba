/*
 * Seeds the templates of a freshly created project folder and can undo exactly that. The seeding
 * returns a note holding the paths, the text of each file written and whether the templates folder
 * was new. The removal works from that note alone, comparing each file with its text before
 * deleting it.
 */
#include "app/project_seed.hpp"

#include <unistd.h>

#include <map>
#include <system_error>

#include "pipeline/run/templates.hpp"
#include "storage/file_access.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;

NewProjectRecording seed_new_project(const fs::path& root, std::string_view project,
                                     const fs::path& recording) {
    NewProjectRecording created;
    created.recording = recording;
    created.project = root / project;
    const fs::path library = root / pipeline::templates_folder_name;
    const fs::path templates = created.project / pipeline::templates_folder_name;
    // Must be read before the seeding, which can bring the folder into being; read later, a new
    // folder would pass for an old one and stay behind.
    created.templates_folder_created = !storage::entry_exists(templates);

    std::map<records::RecordingType, std::string> given;
    auto written = pipeline::seed_templates(templates, [&](records::RecordingType kind) {
        std::string text = pipeline::template_for_kind(library, kind);
        given[kind] = text;
        return text;
    });
    if (!written) {
        // The note then lists no files but keeps the folder flag, so the removal still tries the
        // folders.
        return created;
    }
    for (const records::RecordingType kind : *written) {
        created.seeded.emplace_back(templates / pipeline::template_file_name(kind), std::move(given[kind]));
    }
    return created;
}

namespace {

// Whether the file still holds exactly the text it was seeded with.
bool unchanged(const fs::path& file, const std::string& seeded) {
    auto text = storage::read_file_capped(file, seeded.size());
    // A failed read counts as changed, so the file is kept.
    return text && *text == seeded;
}

}  // namespace

void remove_seeded_project(const NewProjectRecording& created) {
    for (const auto& [file, text] : created.seeded) {
        if (unchanged(file, text)) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    }
    // The inner folder goes first, because rmdir refuses a directory that still has entries.
    if (created.templates_folder_created) {
        ::rmdir((created.project / pipeline::templates_folder_name).c_str());
    }
    ::rmdir(created.project.c_str());
}

}  // namespace quorvale::app
