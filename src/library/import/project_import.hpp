#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "audio/encoder/audio_encoder.hpp"
#include "base/error.hpp"
#include "records/records.hpp"

namespace quorvale::library::import {

// What the caller adds around an import.
struct ImportHooks {
    // Fills a project folder that the import has just created (the template files); its failures are the
    // caller's to ignore.
    std::function<void(const std::filesystem::path& project_folder)> seed_project;
    // Told once a new project exists and is seeded (the watch folder gets its subfolder).
    std::function<void(const std::string& project)> project_created;
    // Told of each new recording folder, in item order (it is queued for the pipeline).
    std::function<void(const std::string& project, const std::string& folder)> imported;
};

// Imports the request's items into its project, found without regard to letter case or created (name
// rules, then the seed hook). Each item is imported with import_file; a failure is listed with the file's
// name and the error's message, and the other items go on. When every item failed and this call created
// the project, the project folder is removed again while it holds nothing but what seeding put there.
// Fails, with nothing imported, when the project can be neither found nor created.
base::Result<records::ImportOutcome> import_into_project(const std::filesystem::path& root,
                                                    const records::ImportRequest& request,
                                                    records::ImportSource source,
                                                    const audio::encoder::EncoderFactory& encoders,
                                                    const ImportHooks& hooks);

}  // namespace quorvale::library::import
