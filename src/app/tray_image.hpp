#pragma once

#include <cstdint>
#include <vector>

namespace quorvale::app {

inline constexpr std::uint32_t tray_image_size = 32;

// The tray's picture, 32 × 32 RGBA (4096 bytes): a red recording dot in a ring on a dark disc, with
// soft edges on a transparent ground.
std::vector<std::uint8_t> tray_image_rgba();

}  // namespace quorvale::app
