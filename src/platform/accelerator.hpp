#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::platform {

// The modifier keys of a global shortcut, as a set.
struct HotkeyModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    // The logo key (Mod4 on X11).
    bool super = false;

    // One bit per modifier: control 1, alt 2, shift 4, super 8.
    std::uint8_t bits() const;
    // Whether the set makes a global shortcut on its own terms: Shift alone does not.
    bool has_primary() const { return control || alt || super; }

    friend bool operator==(const HotkeyModifiers&, const HotkeyModifiers&) = default;
};

// The key of a global shortcut: the X keysym that names it, and its canonical name ("S", "Space", "F5").
// Letters carry the lower-case keysym, the one XKeysymToKeycode resolves without Shift.
struct HotkeyKey {
    std::uint32_t keysym = 0;
    std::string_view name;

    friend bool operator==(const HotkeyKey& a, const HotkeyKey& b) { return a.keysym == b.keysym; }
};

// A parsed accelerator. Two accelerators name the same shortcut exactly when their ids are equal.
struct Hotkey {
    HotkeyModifiers modifiers;
    HotkeyKey key;

    // Modifier bits above the keysym.
    std::uint64_t id() const;
    // The canonical text, modifiers in the order Control, Alt, Shift, Super: "Control+Shift+S".
    std::string text() const;

    friend bool operator==(const Hotkey& a, const Hotkey& b) { return a.id() == b.id(); }
};

// The accelerator text as callers store and report it: Unicode white space removed from both ends.
std::string_view trim_accelerator(std::string_view text);

// Reads an accelerator text ("CommandOrControl+Shift+Space") into its hotkey. A text that is empty, longer
// than 64 bytes, not made of known modifier words and one final key, or without Control, Alt or Super is
// refused with AppError::ShortcutInvalid "<trimmed text> is not a valid shortcut".
base::Result<Hotkey> parse_accelerator(std::string_view text);

}  // namespace quorvale::platform
