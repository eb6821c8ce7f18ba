#pragma once

#include <cstdint>
#include <optional>

#include "records/records.hpp"

namespace quorvale::library {

// A rectangle in fractions of a captured image; width and height may be negative. The schema declares it.
using records::SnipArea;

struct PixelRect {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The pixels an area covers in an image of the given size, clamped to the image; none when it covers none.
std::optional<PixelRect> area_to_pixels(const SnipArea& area, std::uint32_t width, std::uint32_t height);

}  // namespace quorvale::library
