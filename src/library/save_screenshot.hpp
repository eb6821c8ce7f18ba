#pragma once

#include <filesystem>

#include "base/error.hpp"
#include "library/snip_area.hpp"

namespace quorvale::library {

// Saves the picked area of a captured PNG to `destination`: the whole image is copied unchanged, any other
// area is cropped and encoded anew.
base::Status save_screenshot(const std::filesystem::path& captured_png, const SnipArea& area,
                            const std::filesystem::path& destination);

}  // namespace quorvale::library
