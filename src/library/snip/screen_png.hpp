#pragma once

#include <filesystem>

#include "base/error.hpp"
#include "library/snip/png_writer.hpp"
#include "platform/screen_capture.hpp"

namespace quorvale::library {

// Captures the rectangle and writes it to `path` as PNG (see write_png_file).
base::Status capture_screen_png(platform::ScreenCapture& capture, const platform::ScreenRect& rect,
                                const std::filesystem::path& path,
                                const PngEncoding& encoding = frozen_screen_encoding);

}  // namespace quorvale::library
