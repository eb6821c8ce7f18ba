#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvale::platform {

// How an X server stores one pixel of a true-colour image (ZPixmap).
struct PixelLayout {
    std::uint8_t bits_per_pixel = 32;
    bool most_significant_first = false;  // the server's image byte order
    std::uint32_t red_mask = 0xff0000;
    std::uint32_t green_mask = 0x00ff00;
    std::uint32_t blue_mask = 0x0000ff;
};

// Whether pixels_to_rgba can read the layout: 8, 16, 24 or 32 bits a pixel and a mask for each colour.
bool pixel_layout_supported(const PixelLayout& layout);

// Converts rows of server pixels to opaque red, green, blue, alpha; colours of fewer than 8 bits are
// scaled to the full range.
void pixels_to_rgba(const std::uint8_t* source, std::size_t source_stride, const PixelLayout& layout,
                    std::uint32_t width, std::uint32_t height, std::uint8_t* target,
                    std::size_t target_stride);

}  // namespace quorvale::platform
