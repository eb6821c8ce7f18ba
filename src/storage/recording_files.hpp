#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "records/records.hpp"

namespace quorvale::storage {

inline constexpr std::string_view import_info_file_name = "import.json";
inline constexpr std::string_view screenshots_file_name = "screenshots.json";

// The folder's "import.json" (64 KiB cap); none on any problem.
std::optional<records::ImportInfo> read_import_info(const std::filesystem::path& folder);

// The entries of the folder's "screenshots.json" (1 MiB cap) in file order, keeping only those whose file
// passes the screenshot name rule, so that no entry can name a path outside the folder. Never fails.
std::vector<records::Shot> read_screenshots(const std::filesystem::path& folder);

// Every entry of "screenshots.json" as the list to add to: empty when there is no such file. A file that
// is there but cannot be read whole (too large, damaged, a link, unreadable) fails, so that nothing
// writes a shorter list over it.
base::Result<std::vector<records::Shot>> read_screenshots_to_update(const std::filesystem::path& folder);

}  // namespace quorvale::storage
