#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "platform/screen_capture.hpp"

namespace quorvale::library {

// How a PNG is compressed: the zlib level and strategy, the row filter, and whether an image whose every
// pixel is opaque is written without its alpha channel (the same pixels in three quarters of the bytes).
struct PngEncoding {
    enum class Filter { none, sub, up, paeth, adaptive };
    enum class Strategy { standard, filtered, rle, huffman };

    int zlib_level = 6;
    Strategy strategy = Strategy::standard;
    Filter filter = Filter::adaptive;
    bool opaque_without_alpha = false;
};

// For frozen screens, chosen by measurement (bench/screen_capture_bench): run-length matching after the
// sub filter is the fastest encoding for photo-like screens (a video call, a picture), where PNG spends
// its time, and makes the smallest file there; desktop content stays far inside the time budget with
// it, at a somewhat larger file than zlib's usual levels give. A screen is opaque, so its alpha channel,
// a quarter of the bytes to filter and compress, is left out.
inline constexpr PngEncoding frozen_screen_encoding{1, PngEncoding::Strategy::rle, PngEncoding::Filter::sub,
                                                    true};

// Writes the image as an 8-bit RGBA (or, see above, RGB) PNG to `path`, creating the file or replacing an old
// one, readable by the user only. A fixed filter is written by bands of rows in parallel (png_bands.hpp),
// the adaptive one through libpng. Failing to create the file is an "io_error" with
// the system's reason; a failure while encoding or writing is "Could not save the screenshot: {}".
base::Status write_png_file(const std::filesystem::path& path, const platform::CapturedImage& image,
                            const PngEncoding& encoding);

// The same PNG's bytes in memory, for a fixed filter only (bands in parallel, as above); fails as
// write_png_file's encoder does, and for the adaptive filter.
base::Result<std::string> encode_png(const platform::CapturedImage& image, const PngEncoding& encoding);

}  // namespace quorvale::library
