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
                                                            small_json_cap);
    if (!shots) {
        return {};
    }
    std::erase_if(*shots, [](const records::Shot& shot) { return !is_shot_file_name(shot.file); });
    return std::move(*shots);
}

}  // namespace quorvale::storage
