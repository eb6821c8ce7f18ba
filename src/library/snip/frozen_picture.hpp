#pragma once

#include <memory>
#include <string>

#include "platform/screen_capture.hpp"

namespace quorvale::library {

// The frozen screen as the overlay's page loads it from memory: an uncompressed 24-bit BMP, rows top to
// bottom, holding exactly the captured pixels. Of the formats a page decodes it costs least to make and to
// decode: a copy of the pixels, where a PNG spends tens of milliseconds compressing a screen and then
// inflating it again.
std::shared_ptr<const std::string> frozen_picture(const platform::CapturedImage& image);

// The content type of frozen_picture's bytes.
inline constexpr const char* frozen_picture_type = "image/bmp";

}  // namespace quorvale::library
