#include "storage/recording_files.hpp"

#include "ipc/json/json.hpp"
#include "library/shot_names.hpp"
#include "storage/file_access.hpp"

namespace quorvale::storage {

std::optional<ipc::ImportInfo> read_import_info(const std::filesystem::path& folder) {
    auto bytes = read_file_capped(folder / std::string(import_info_file_name), small_json_cap);
    if (!bytes) {
        return std::nullopt;
    }
    auto info = ipc::json::from_text<ipc::ImportInfo>(*bytes);
    if (!info) {
        return std::nullopt;
    }
    return std::move(*info);
}

std::vector<ipc::Shot> read_screenshots(const std::filesystem::path& folder) {
    auto bytes = read_file_capped(folder / std::string(screenshots_file_name), small_json_cap);
    if (!bytes) {
        return {};
    }
    auto shots = ipc::json::from_text<std::vector<ipc::Shot>>(*bytes);
    if (!shots) {
        return {};
    }
    std::erase_if(*shots, [](const ipc::Shot& shot) { return !library::is_shot_file_name(shot.file); });
    return std::move(*shots);
}

}  // namespace quorvale::storage
