#pragma once

#include <filesystem>

#include "base/error.hpp"
#include "library/snip_area.hpp"
#include "platform/screen_capture.hpp"

namespace quorvale::library {

// Saves the picked area of the frozen screen, held as captured, to `destination` as PNG: the same pixels as
// the screen's, cropped here rather than read back from a file. The whole screen ({0, 0, 1, 1}) is written
// as the frozen screens are encoded; a smaller area as screenshots always were. An area that covers no
// pixel fails with "The screenshot area is empty"; the encoder's failures are those of write_png_file.
base::Status save_area(const platform::CapturedImage& frozen, const SnipArea& area,
                       const std::filesystem::path& destination);

}  // namespace quorvale::library
