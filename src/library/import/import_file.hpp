#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "audio/encoder/audio_encoder.hpp"
#include "base/error.hpp"
#include "base/local_time.hpp"
#include "records/records.hpp"

namespace quorvale::library::import {

// The "import.json" record of an item imported at `imported_at`, recorded at `recorded_at`: the title
// trimmed and cut to 200 characters, null when nothing is left.
records::ImportInfo import_info_for(const records::ImportItem& item, records::ImportSource source,
                                base::LocalDateTime recorded_at, base::LocalDateTime imported_at);

// Imports one file as a new recording of the project (its folder name as written on disk): a recording
// folder named after the recorded-at minute holding "audio.m4a" (the file itself when it is an M4A the
// pipeline can cut, else a conversion) and "import.json". Returns the new folder's path. After a failure
// once the folder exists, the folder is removed again, and so is a project folder this call created
// while it is still empty.
base::Result<std::filesystem::path> import_file(const std::filesystem::path& root, std::string_view project,
                                               const records::ImportItem& item, records::ImportSource source,
                                               const audio::encoder::EncoderFactory& encoders);

}  // namespace quorvale::library::import
