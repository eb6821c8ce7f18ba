#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/shell.hpp"

// Where the quick-start popup and the recording pill go, in physical pixels.
namespace quorvale::app {

// A floating-point value as a signed 32-bit number: truncated toward zero, saturated at the ends, and 0
// for a value that is not a number.
std::int32_t saturate_to_i32(double value);

// Centred across the monitor (half the width difference, truncated toward zero: a popup wider than its
// monitor starts left of it), its top a quarter of the monitor's height below the monitor's top.
platform::PhysicalPosition popup_position(const platform::Monitor& monitor, platform::PhysicalSize popup);

// At the monitor's top-right corner, 16 × the scale factor (truncated) from the right and top edges.
platform::PhysicalPosition pill_position(const platform::Monitor& monitor, platform::PhysicalSize pill);

// The first monitor whose rectangle holds the point (left ≤ x < left + width, top ≤ y < top + height).
std::optional<platform::Monitor> monitor_containing(std::span<const platform::Monitor> monitors,
                                                    platform::CursorPosition point);

}  // namespace quorvale::app
