#pragma once

#include <memory>
#include <string>

#include "base/error.hpp"
#include "library/snip/png_writer.hpp"
#include "platform/screen_capture.hpp"

namespace quorvale::library {

// How the frozen screen is encoded for the overlay's page, chosen by measurement in WebKitGTK: the page
// takes its bytes 8 KiB at a time, each piece a turn of the main loop and a message to the web process, so
// the size decides. zlib's fastest level after the sub filter makes a desktop's screen a fifth to a tenth of
// its pixels' size, in bands in parallel, in a few milliseconds; the page then draws it sooner than it
// draws the same pixels uncompressed, which it must take in whole first.
inline constexpr PngEncoding frozen_picture_encoding{1, PngEncoding::Strategy::standard,
                                                     PngEncoding::Filter::sub, true};

// The frozen screen as the overlay's page loads it from memory: a PNG of exactly the captured pixels.
base::Result<std::shared_ptr<const std::string>> frozen_picture(const platform::CapturedImage& image);

// The content type of frozen_picture's bytes.
inline constexpr const char* frozen_picture_type = "image/png";

}  // namespace quorvale::library
