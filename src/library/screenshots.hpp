#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "records/enums.hpp"
#include "records/records.hpp"
#include "storage/recording_files.hpp"

namespace quorvale::library {

using records::ScreenshotLinks;
using records::Shot;

using storage::read_screenshots;

// A screenshot that is there as a file in the recording folder.
struct ShotFile {
    std::string file;
    std::filesystem::path path;
    std::uint64_t offsetMs = 0;
};

// The listed screenshots whose files exist as plain files.
std::vector<ShotFile> recording_screenshots(const std::filesystem::path& recording_dir);

// Adds an entry and rewrites the list in offset order (stable: equal offsets keep their order). A list that
// is there but cannot be read fails and stays as it is.
base::Status append_screenshot_entry(const std::filesystem::path& recording_dir, const Shot& shot);

}  // namespace quorvale::library
