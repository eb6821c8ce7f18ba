/*
 * Converts a fractional rectangle to whole pixels by rounding its edges rather than its size;
 * width and height are then the distances between the rounded edges.
 */
#include "library/snip_area.hpp"

#include <algorithm>
#include <cmath>

namespace quorvale::library {
namespace {

std::uint32_t scale_and_clamp(double fraction, std::uint32_t extent) {
    const double scaled = std::round(fraction * static_cast<double>(extent));
    // Clamped while still a double, since casting a negative or too large value to an unsigned
    // integer is undefined.
    return static_cast<std::uint32_t>(std::clamp(scaled, 0.0, static_cast<double>(extent)));
}

}  // namespace

std::optional<PixelRect> area_to_pixels(const SnipArea& area, std::uint32_t width, std::uint32_t height) {
    const bool finite = std::isfinite(area.x) && std::isfinite(area.y) && std::isfinite(area.w) &&
                        std::isfinite(area.h);
    if (!finite || width == 0 || height == 0) {
        return std::nullopt;
    }
    // min and max put the edges in order when the size is negative: x 0.75 and w -0.5 at width 200
    // give left 50 and right 150.
    const std::uint32_t left = scale_and_clamp(std::min(area.x, area.x + area.w), width);
    const std::uint32_t right = scale_and_clamp(std::max(area.x, area.x + area.w), width);
    const std::uint32_t top = scale_and_clamp(std::min(area.y, area.y + area.h), height);
    const std::uint32_t bottom = scale_and_clamp(std::max(area.y, area.y + area.h), height);
    if (right == left || bottom == top) {
        return std::nullopt;
    }
    return PixelRect{left, top, right - left, bottom - top};
}

}  // namespace quorvale::library
