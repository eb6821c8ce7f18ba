#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "storage/settings.hpp"

namespace quorvale::storage {

// The temporary file of a save: the full name with ".tmp" appended.
std::filesystem::path settings_temp_path(const std::filesystem::path& path);

// Writes the file form of `settings` to `path`: creates the missing folders, writes the temporary file new,
// flushes it to disk and renames it over the old file while it is still open. Failures:
// - a path that is not valid text: AppError::Settings "Could not encode settings";
// - the folder cannot be created: AppError::Io with the kind name;
// - creating, writing, flushing or renaming the temporary file: AppError::Settings
//   "Could not save settings (<kind>)"; the old file stays as it was and the temporary file is removed.
base::Status save_settings(const std::filesystem::path& path, const Settings& settings);

// AppError::Settings "Could not save settings (<reason>)".
base::AppError settings_not_saved(std::string_view reason);

}  // namespace quorvale::storage
