/*
 * Reads and extends a recording's list of screenshots. Reading pairs each listed shot with its
 * full path and leaves out those whose file is not there as a plain file. Appending reads the
 * whole list, adds one entry and writes it all back.
 */
#include "library/screenshots.hpp"

#include <algorithm>

#include "base/failure.hpp"
#include "json/json.hpp"
#include "storage/file_access.hpp"

namespace quorvale::library {

std::vector<ShotFile> recording_screenshots(const std::filesystem::path& recording_dir) {
    std::vector<ShotFile> files;
    for (Shot& shot : read_screenshots(recording_dir)) {
        std::filesystem::path path = recording_dir / shot.file;
        if (storage::is_plain_file(path)) {
            files.push_back({std::move(shot.file), std::move(path), shot.offsetMs});
        }
    }
    return files;
}

base::Status append_screenshot_entry(const std::filesystem::path& recording_dir, const Shot& shot) {
    // A list that cannot be read ends the call here, before anything is written over it.
    auto listed = TRY(storage::read_screenshots_to_update(recording_dir));
    std::vector<Shot> shots = std::move(listed);
    shots.push_back(shot);
    // Stable, so a new shot goes after existing ones with the same offset.
    std::ranges::stable_sort(shots, {}, &Shot::offsetMs);
    const auto text = json::to_indented(shots);
    if (!text) {
        return base::fail(base::io_error(text.error()));
    }
    return storage::write_atomic(recording_dir / std::string(storage::screenshots_file_name), *text);
}

}  // namespace quorvale::library
