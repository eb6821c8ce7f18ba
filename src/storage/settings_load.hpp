#pragma once

#include <filesystem>

#include "storage/settings.hpp"
#include "storage/settings_raw.hpp"

namespace quorvale::storage {

// The largest "settings.json" that is read; a bigger file is set aside like a damaged one.
inline constexpr std::uint64_t settings_file_cap = 1024 * 1024;

// What start-up holds. Never fails:
// - no file: the defaults, kept with the path so the first change writes it;
// - a file that is there but cannot be read (no permission, a folder, a link): the defaults in memory only,
//   so that no later save replaces a file that was never read;
// - a file that is not a settings record (not UTF-8, not JSON, a strict key of the wrong type, a repeated
//   key, too large): renamed to the first free name of "settings.json.corrupt", "settings.json.corrupt-2",
//   ... (never replacing one kept before), then the defaults;
// - otherwise the defaults with every acceptable key applied (apply_raw_settings).
StoredSettings load_settings(std::filesystem::path path, Settings defaults);

// The keys of a parsed file over the defaults, each judged on its own: a value that fails its check leaves
// that key at its default. A missing `onboarded` reads as true, and so does a missing `watchOn` when
// `watchDir` was accepted. The library root is created when it is missing.
Settings apply_raw_settings(Settings defaults, const RawSettings& raw);

// Where a damaged settings file is moved: its own name with ".corrupt" appended, and from the second on
// "-" and the number.
std::filesystem::path corrupt_settings_path(const std::filesystem::path& path, int number = 1);

}  // namespace quorvale::storage
