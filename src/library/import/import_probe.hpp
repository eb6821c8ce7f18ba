#pragma once

#include <filesystem>

#include "records/records.hpp"

namespace quorvale::library::import {

// What the import sheet shows for one file before anything is copied. Never fails: a file that cannot be
// imported comes back with its `problem`. Cheap: the length comes from headers, and the audio is not
// decoded.
records::ImportCandidate probe_import_file(const std::filesystem::path& path);

}  // namespace quorvale::library::import
