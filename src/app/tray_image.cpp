/*
 * Draws the tray's picture in memory, pixel by pixel, from the distance to the centre. The ring
 * and then the dot are blended over the disc's colour, while the disc's own edge goes into the
 * alpha channel alone.
 */
#include "app/tray_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvale::app {

namespace {

struct Colour {
    double red;
    double green;
    double blue;
};

// How much of the pixel lies inside a circle of this radius about the centre: 1 well inside, 0 outside,
// a one-pixel ramp at the edge.
double coverage(double distance, double radius) {
    // For radius 7, a distance of 6.5 gives 1, 7 gives 0.5 and 7.5 gives 0.
    return std::clamp(radius - distance + 0.5, 0.0, 1.0);
}

Colour mix(Colour under, Colour over, double amount) {
    return {under.red + (over.red - under.red) * amount, under.green + (over.green - under.green) * amount,
            under.blue + (over.blue - under.blue) * amount};
}

}  // namespace

std::vector<std::uint8_t> tray_image_rgba() {
    constexpr Colour disc{0x1f, 0x23, 0x30};
    constexpr Colour ring{0xe8, 0xea, 0xf0};
    constexpr Colour dot{0xe5, 0x48, 0x4d};
    constexpr double centre = tray_image_size / 2.0;
    std::vector<std::uint8_t> pixels(std::size_t{tray_image_size} * tray_image_size * 4);
    for (std::uint32_t y = 0; y < tray_image_size; ++y) {
        for (std::uint32_t x = 0; x < tray_image_size; ++x) {
            // Adding 0.5 measures from the pixel's middle: with the centre at 16, columns 15 and
            // 16 both lie 0.5 away, which keeps the picture symmetric.
            const double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            Colour colour = disc;
            // Subtracting the smaller circle leaves a band: full between distances 11 and 12,
            // nothing up to 10 or from 13 on.
            colour = mix(colour, ring, coverage(distance, 12.5) - coverage(distance, 10.5));
            colour = mix(colour, dot, coverage(distance, 7.0));
            const std::array<double, 4> channels{colour.red, colour.green, colour.blue,
                                                 255.0 * coverage(distance, 15.0)};
            const std::size_t at = (std::size_t{y} * tray_image_size + x) * 4;
            for (std::size_t c = 0; c < channels.size(); ++c) {
                pixels[at + c] = static_cast<std::uint8_t>(std::lround(channels[c]));
            }
        }
    }
    return pixels;
}

}  // namespace quorvale::app
