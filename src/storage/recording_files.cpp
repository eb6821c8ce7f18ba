/*
 * Reads the JSON files of a recording folder, each under a size cap. The screenshot list has two
 * readers: the lenient one turns a failed read into an empty list, while the strict one reports
 * it, because its result is meant to be extended and written back.
 */
#include "storage/recording_files.hpp"

#include "storage/file_access.hpp"
#include "storage/json_file.hpp"
#include "storage/shot_names.hpp"

namespace quorvale::storage {

std::optional<records::ImportInfo> read_import_info(const std::filesystem::path& folder) {
    return read_json_file<records::ImportInfo>(folder / std::string(import_info_file_name), small_json_cap);
}

std::vector<records::Shot> read_screenshots(const std::filesystem::path& folder) {
    auto shots = read_json_file<std::vector<records::Shot>>(folder / std::string(screenshots_file_name),
                                                            screenshots_cap);
    if (!shots) {
        return {};
    }
    // Entries are filtered one by one after the parse, so a bad name costs only its own entry,
    // while a file that doesn't parse gives no entries at all.
    std::erase_if(*shots, [](const records::Shot& shot) { return !is_shot_file_name(shot.file); });
    return std::move(*shots);
}

base::Result<std::vector<records::Shot>> read_screenshots_to_update(const std::filesystem::path& folder) {
    auto bytes = read_file_capped(folder / std::string(screenshots_file_name), screenshots_cap);
    // Only a missing file counts as an empty list.
    if (!bytes) {
        if (is_not_found(bytes.error())) {
            return std::vector<records::Shot>{};
        }
        return base::fail(base::io_error("screenshots.json can't be read (" + bytes.error().message() + ")"));
    }
    auto shots = json::from_text<std::vector<records::Shot>>(*bytes);
    if (!shots) {
        return base::fail(base::io_error("screenshots.json can't be read (it is damaged)"));
    }
    return std::move(*shots);
}

}  // namespace quorvale::storage
