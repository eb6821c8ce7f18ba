#pragma once

#include <cstdint>

namespace quorvale::platform {

// A global shortcut as the system grabs it: modifier bits (control 1, alt 2, shift 4, super 8) and the X
// keysym of the key.
struct ShortcutKey {
    std::uint8_t modifiers = 0;
    std::uint32_t keysym = 0;

    friend bool operator==(const ShortcutKey&, const ShortcutKey&) = default;
};

enum class ShortcutState { pressed, released };

}  // namespace quorvale::platform
