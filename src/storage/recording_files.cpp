#include "storage/recording_files.hpp"

#include "library/shot_names.hpp"
#include "storage/file_access.hpp"
#include "storage/json_file.hpp"

namespace quorvale::storage {

std::optional<ipc::ImportInfo> read_import_info(const std::filesystem::path& folder) {
    return read_json_file<ipc::ImportInfo>(folder / std::string(import_info_file_name), small_json_cap);
}

std::vector<ipc::Shot> read_screenshots(const std::filesystem::path& folder) {
    auto shots =
        read_json_file<std::vector<ipc::Shot>>(folder / std::string(screenshots_file_name), small_json_cap);
    if (!shots) {
        return {};
    }
    std::erase_if(*shots, [](const ipc::Shot& shot) { return !library::is_shot_file_name(shot.file); });
    return std::move(*shots);
}

}  // namespace quorvale::storage
