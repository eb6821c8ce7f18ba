/*
 * Turns shortcut text such as "Ctrl+Shift+S" into a Hotkey and back into one canonical spelling.
 * parse_accelerator trims the text and checks its length, then read_tokens splits it at each plus
 * sign, looking up leading tokens as modifiers and the last one as the key. Words match without
 * regard to ASCII case, and aliases end in the same keysym. Names stored in a parsed key point
 * into the constant tables here, not into the caller's text, so a Hotkey may outlive the string it
 * was read from.
 */
#include "platform/accelerator.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>

#include "base/failure.hpp"
#include "text/unicode.hpp"

namespace quorvale::platform {
namespace {

// Counted in bytes after trimming: 64 pass, 65 are refused before any token is read.
constexpr std::size_t max_accelerator_bytes = 64;
// Counted in code points, so that cutting an over-long text for the message doesn't split a
// multi-byte character.
constexpr std::size_t max_shown_characters = 64;

// Changes ASCII capitals only, whatever the locale; the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

enum class ModifierWord { control, alt, shift, super };

struct ModifierName {
    std::string_view word;
    ModifierWord modifier;
};

// The words differ even when case is ignored, so the order of rows doesn't affect the lookup. Keep
// the array size equal to the number of rows: a spare row would hold an empty word.
constexpr std::array<ModifierName, 12> modifier_names{{
    {"Alt", ModifierWord::alt},
    {"Option", ModifierWord::alt},
    {"Ctrl", ModifierWord::control},
    {"Control", ModifierWord::control},
    // The "Cmd" half of these means nothing off the Mac.
    {"CmdOrCtrl", ModifierWord::control},
    {"CmdOrControl", ModifierWord::control},
    {"CommandOrCtrl", ModifierWord::control},
    {"CommandOrControl", ModifierWord::control},
    {"Cmd", ModifierWord::super},
    {"Command", ModifierWord::super},
    {"Super", ModifierWord::super},
    {"Shift", ModifierWord::shift},
}};

std::optional<ModifierWord> modifier_of(std::string_view token) {
    for (const auto& name : modifier_names) {
        if (equals_ignoring_ascii_case(token, name.word)) {
            return name.modifier;
        }
    }
    return std::nullopt;
}

// The name is what a token is matched against, while canonical is what Hotkey::text writes. Rows
// for one key must agree in keysym and canonical, or two spellings of it would give different ids
// or texts.
struct NamedKey {
    std::string_view name;
    std::uint32_t keysym;
    std::string_view canonical;
};

// Keys beyond letters, digits and F1 to F24. The first name of each key is its canonical one; the others
// are the browser's key and code names for the same key, which hand-edited settings tend to use.
constexpr NamedKey named_keys[] = {
    {"Space", 0x0020, "Space"},
    {"Up", 0xff52, "Up"},
    {"ArrowUp", 0xff52, "Up"},
    {"Down", 0xff54, "Down"},
    {"ArrowDown", 0xff54, "Down"},
    {"Left", 0xff51, "Left"},
    {"ArrowLeft", 0xff51, "Left"},
    {"Right", 0xff53, "Right"},
    {"ArrowRight", 0xff53, "Right"},
    {"Esc", 0xff1b, "Esc"},
    {"Escape", 0xff1b, "Esc"},
    {"Enter", 0xff0d, "Enter"},
    {"Return", 0xff0d, "Enter"},
    {"Tab", 0xff09, "Tab"},
    {"Backspace", 0xff08, "Backspace"},
    {"Delete", 0xffff, "Delete"},
    {"Del", 0xffff, "Delete"},
    {"Insert", 0xff63, "Insert"},
    {"Home", 0xff50, "Home"},
    {"End", 0xff57, "End"},
    {"PageUp", 0xff55, "PageUp"},
    {"PageDown", 0xff56, "PageDown"},
    {"PrintScreen", 0xff61, "PrintScreen"},
    {"Pause", 0xff13, "Pause"},
    {"`", 0x0060, "Backquote"},
    {"Backquote", 0x0060, "Backquote"},
    {"-", 0x002d, "Minus"},
    {"Minus", 0x002d, "Minus"},
    {"=", 0x003d, "Equal"},
    {"Equal", 0x003d, "Equal"},
    {"[", 0x005b, "BracketLeft"},
    {"BracketLeft", 0x005b, "BracketLeft"},
    {"]", 0x005d, "BracketRight"},
    {"BracketRight", 0x005d, "BracketRight"},
    {"\\", 0x005c, "Backslash"},
    {"Backslash", 0x005c, "Backslash"},
    {";", 0x003b, "Semicolon"},
    {"Semicolon", 0x003b, "Semicolon"},
    {"'", 0x0027, "Quote"},
    {"Quote", 0x0027, "Quote"},
    {",", 0x002c, "Comma"},
    {"Comma", 0x002c, "Comma"},
    {".", 0x002e, "Period"},
    {"Period", 0x002e, "Period"},
    {"/", 0x002f, "Slash"},
    {"Slash", 0x002f, "Slash"},
    {"Numpad0", 0xffb0, "Numpad0"},
    {"Numpad1", 0xffb1, "Numpad1"},
    {"Numpad2", 0xffb2, "Numpad2"},
    {"Numpad3", 0xffb3, "Numpad3"},
    {"Numpad4", 0xffb4, "Numpad4"},
    {"Numpad5", 0xffb5, "Numpad5"},
    {"Numpad6", 0xffb6, "Numpad6"},
    {"Numpad7", 0xffb7, "Numpad7"},
    {"Numpad8", 0xffb8, "Numpad8"},
    {"Numpad9", 0xffb9, "Numpad9"},
    {"NumpadAdd", 0xffab, "NumpadAdd"},
    {"NumpadSubtract", 0xffad, "NumpadSubtract"},
    {"NumpadMultiply", 0xffaa, "NumpadMultiply"},
    {"NumpadDivide", 0xffaf, "NumpadDivide"},
    {"NumpadDecimal", 0xffae, "NumpadDecimal"},
    {"NumpadEnter", 0xff8d, "NumpadEnter"},
    {"AudioVolumeDown", 0x1008ff11, "AudioVolumeDown"},
    {"AudioVolumeMute", 0x1008ff12, "AudioVolumeMute"},
    {"AudioVolumeUp", 0x1008ff13, "AudioVolumeUp"},
    {"MediaPlayPause", 0x1008ff14, "MediaPlayPause"},
    {"MediaStop", 0x1008ff15, "MediaStop"},
    {"MediaTrackPrevious", 0x1008ff16, "MediaTrackPrevious"},
    {"MediaTrackNext", 0x1008ff17, "MediaTrackNext"},
};

constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view digits = "0123456789";
// The position in this list is the offset from keysym_f1, so the order must stay unbroken: "F5" at
// index 4 gives 0xffbe + 4 = 0xffc2.
constexpr std::array<std::string_view, 24> function_keys{
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
};
constexpr std::uint32_t keysym_f1 = 0xffbe;
constexpr std::uint32_t keysym_lower_a = 0x0061;
constexpr std::uint32_t keysym_digit_0 = 0x0030;

// Strips a browser prefix if there is one, then accepts exactly one ASCII letter or digit. Other
// tokens, "Space" or a lone punctuation mark among them, give none and are left to the later
// lookups in key_of.
std::optional<HotkeyKey> letter_or_digit(std::string_view token) {
    // "KeyA" and "Digit1" are the browser's physical code names for the same keys.
    if (token.size() == 4 && equals_ignoring_ascii_case(token.substr(0, 3), "Key")) {
        token.remove_prefix(3);
    } else if (token.size() == 6 && equals_ignoring_ascii_case(token.substr(0, 5), "Digit")) {
        token.remove_prefix(5);
        // Without this check "DigitA" would lose its prefix and be read as the letter A.
        if (digits.find(token[0]) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    if (token.size() != 1) {
        return std::nullopt;
    }
    const char c = token[0];
    if (const auto at = digits.find(c); at != std::string_view::npos) {
        return HotkeyKey{keysym_digit_0 + static_cast<std::uint32_t>(at), digits.substr(at, 1)};
    }
    const char lower = ascii_lower(c);
    if (lower >= 'a' && lower <= 'z') {
        const auto at = static_cast<std::size_t>(lower - 'a');
        // The keysym comes from the lower-case letter and the name from the upper-case one: "s"
        // and "S" both have index 18, giving 0x61 + 18 = 0x73 and the name "S".
        return HotkeyKey{keysym_lower_a + static_cast<std::uint32_t>(at), letters.substr(at, 1)};
    }
    return std::nullopt;
}

std::optional<HotkeyKey> function_key(std::string_view token) {
    for (std::size_t i = 0; i < function_keys.size(); ++i) {
        if (equals_ignoring_ascii_case(token, function_keys[i])) {
            return HotkeyKey{keysym_f1 + static_cast<std::uint32_t>(i), function_keys[i]};
        }
    }
    return std::nullopt;
}

// No token belongs to more than one of the three vocabularies, so the order of the lookups doesn't
// change the answer. A new named key must keep it so, since an earlier lookup would hide it.
std::optional<HotkeyKey> key_of(std::string_view token) {
    if (auto key = letter_or_digit(token)) {
        return key;
    }
    if (auto key = function_key(token)) {
        return key;
    }
    for (const auto& named : named_keys) {
        if (equals_ignoring_ascii_case(token, named.name)) {
            return HotkeyKey{named.keysym, named.canonical};
        }
    }
    return std::nullopt;
}

// The vocabulary's own reading: modifier words, then exactly one key as the last token.
std::optional<Hotkey> read_tokens(std::string_view text) {
    Hotkey hotkey;
    // Each pass takes the token before the next plus sign. "Ctrl + shift+s" sets control, then
    // shift, and the third pass finds no plus sign and reads "s" as the key.
    while (true) {
        const auto plus = text.find('+');
        const auto token = text::trim(text.substr(0, plus));
        // Refuses "Ctrl+", "+S" and "Ctrl++S" alike. As the plus sign is always a separator, it
        // can't stand for a key itself.
        if (token.empty()) {
            return std::nullopt;
        }
        // The last token has to be a key, so "Ctrl+Shift" fails here, while "S+Ctrl" fails at the
        // modifier lookup below.
        if (plus == std::string_view::npos) {
            const auto key = key_of(token);
            if (!key) {
                return std::nullopt;
            }
            hotkey.key = *key;
            return hotkey;
        }
        const auto modifier = modifier_of(token);
        if (!modifier) {
            return std::nullopt;
        }
        // Setting a flag twice changes nothing, so "Ctrl+Control+S" equals "Ctrl+S", and the order
        // of the modifiers is lost on purpose of equality.
        switch (*modifier) {
            case ModifierWord::control:
                hotkey.modifiers.control = true;
                break;
            case ModifierWord::alt:
                hotkey.modifiers.alt = true;
                break;
            case ModifierWord::shift:
                hotkey.modifiers.shift = true;
                break;
            case ModifierWord::super:
                hotkey.modifiers.super = true;
                break;
        }
        text.remove_prefix(plus + 1);
    }
}

base::AppError not_a_shortcut(std::string_view shown) {
    return base::AppError(base::AppError::Kind::ShortcutInvalid,
                          fmt::format("{} is not a valid shortcut", shown));
}

}  // namespace

// These values feed Hotkey::id and through it the equality of hotkeys, so a further modifier needs
// a bit of its own.
std::uint8_t HotkeyModifiers::bits() const {
    return static_cast<std::uint8_t>((control ? 1u : 0u) | (alt ? 2u : 0u) | (shift ? 4u : 0u) |
                                     (super ? 8u : 0u));
}

std::uint64_t Hotkey::id() const {
    // The modifiers are widened to 64 bits before the shift, which would otherwise push them out
    // of a 32-bit value. Control+Shift+S has bits 1 + 4 = 5 and keysym 0x73, giving 0x500000073.
    return (std::uint64_t{modifiers.bits()} << 32) | key.keysym;
}

// Every word written here is also in the lookup tables, so the text of a parsed hotkey parses back
// to an equal one. Renaming a canonical word without adding it as a name would break that.
std::string Hotkey::text() const {
    std::string out;
    if (modifiers.control) {
        out += "Control+";
    }
    if (modifiers.alt) {
        out += "Alt+";
    }
    if (modifiers.shift) {
        out += "Shift+";
    }
    if (modifiers.super) {
        out += "Super+";
    }
    out += key.name;
    return out;
}

std::string_view trim_accelerator(std::string_view text) {
    return text::trim(text);
}

// Length is checked before the tokens are read, and the modifiers after, because only the complete
// set shows whether a primary one is present.
base::Result<Hotkey> parse_accelerator(std::string_view text) {
    const auto trimmed = text::trim(text);
    if (trimmed.empty() || trimmed.size() > max_accelerator_bytes) {
        return base::fail(not_a_shortcut(text::first_code_points(trimmed, max_shown_characters)));
    }
    const auto hotkey = read_tokens(trimmed);
    // A well-formed text can still fail here: "F5" and "Shift+F5" have a key but no Control, Alt
    // or Super.
    if (!hotkey || !hotkey->modifiers.has_primary()) {
        // At most 64 bytes long by now, so the message can quote the text whole.
        return base::fail(not_a_shortcut(trimmed));
    }
    return *hotkey;
}

}  // namespace quorvale::platform
