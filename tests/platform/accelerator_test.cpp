/*
 * Tests how a typed shortcut such as "Ctrl+Shift+S" is turned into modifiers and a key, and how
 * bad input is refused. Text is trimmed, limited in length and split at the plus signs; aliases
 * then fold into one Hotkey, whose id serves for comparison and whose text gives one canonical
 * spelling. Refusals carry the trimmed text in their message. Most tests are tables, with the
 * input printed on failure.
 */
#include "platform/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvale::platform {
namespace {

// Reports a refusal as a test failure but returns an empty Hotkey, so a table loop can go on to
// its other rows. Without that report, two refused spellings would compare equal and pass
// unnoticed.
Hotkey parsed(std::string_view text) {
    auto hotkey = parse_accelerator(text);
    EXPECT_TRUE(hotkey.has_value()) << "refused: " << text;
    return hotkey.value_or(Hotkey{});
}

// Both fields own their text because several rows are built by joining temporary strings.
struct Refusal {
    std::string text;
    std::string message;
};

TEST(ParseAccelerator, RefusesWithTheTrimmedTextInTheMessage) {
    const std::string long_ascii = "Control+Shift+" + std::string(51, 'A');  // 65 bytes
    // Each letter here takes two bytes in UTF-8, so the string has 64 characters but 128 bytes,
    // which tells a limit in bytes from a cut in characters.
    const std::string sixty_four_e_acute = [] {
        std::string out;
        for (int i = 0; i < 64; ++i) {
            out += "\u00e9";
        }
        return out;
    }();
    // A valid shortcut is one or more modifiers followed by exactly one key, and Shift alone does
    // not suffice as the modifier. An empty part between plus signs is refused. The message keeps
    // the user's case and inner spaces. In the last row "Ctrl+" uses 5 of the 64 characters shown,
    // which leaves 59 letters, or 118 bytes.
    const Refusal cases[] = {
        {"", " is not a valid shortcut"},
        {" \t\u3000 ", " is not a valid shortcut"},
        {"Shift+A", "Shift+A is not a valid shortcut"},
        {"  shift + space ", "shift + space is not a valid shortcut"},
        {"A", "A is not a valid shortcut"},
        {"F5", "F5 is not a valid shortcut"},
        {"Control", "Control is not a valid shortcut"},
        {"Ctrl+Shift", "Ctrl+Shift is not a valid shortcut"},
        {"Ctrl+", "Ctrl+ is not a valid shortcut"},
        {"+Ctrl+A", "+Ctrl+A is not a valid shortcut"},
        {"Ctrl++A", "Ctrl++A is not a valid shortcut"},
        {"Ctrl+ +A", "Ctrl+ +A is not a valid shortcut"},
        {"Ctrl+A+B", "Ctrl+A+B is not a valid shortcut"},
        {"A+Ctrl", "A+Ctrl is not a valid shortcut"},
        {"Ctrl+Banana", "Ctrl+Banana is not a valid shortcut"},
        {"Hyper+A", "Hyper+A is not a valid shortcut"},
        {"Ctrl+F25", "Ctrl+F25 is not a valid shortcut"},
        {"Ctrl+F0", "Ctrl+F0 is not a valid shortcut"},
        {"Ctrl+KeyAB", "Ctrl+KeyAB is not a valid shortcut"},
        {"Ctrl+DigitX", "Ctrl+DigitX is not a valid shortcut"},
        {"Ctrl+\u00c9", "Ctrl+\u00c9 is not a valid shortcut"},
        // Only the listed modifier words count, not the browser's names for them.
        {"Meta+A", "Meta+A is not a valid shortcut"},
        // Over 64 bytes: the message shows the first 64 characters.
        {long_ascii, long_ascii.substr(0, 64) + " is not a valid shortcut"},
        // Over 64 bytes but not over 64 characters: the whole text is shown.
        {"Ctrl+" + sixty_four_e_acute.substr(0, 2 * 40),
         "Ctrl+" + sixty_four_e_acute.substr(0, 2 * 40) + " is not a valid shortcut"},
        // The cut counts characters and never splits one.
        {"Ctrl+" + sixty_four_e_acute,
         "Ctrl+" + sixty_four_e_acute.substr(0, 2 * 59) + " is not a valid shortcut"},
    };
    for (const auto& c : cases) {
        const auto result = parse_accelerator(c.text);
        // Must stop the test here, since the lines below read the error and a successful result
        // has none.
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error().kind(), base::AppError::Kind::ShortcutInvalid) << c.text;
        EXPECT_EQ(result.error().code(), "shortcut_invalid");
        EXPECT_EQ(result.error().message(), c.message) << c.text;
    }
}

TEST(ParseAccelerator, SixtyFourBytesAfterTrimmingIsTheLongestAccepted) {
    const auto with_inner_spaces = [](std::size_t spaces) {
        // The fixed parts take 24 and 14 bytes, 38 in all, so 26 spaces make 64 bytes and 27 make
        // 65. The spaces sit next to a plus sign, where the parser ignores them.
        return "Control+Alt+Shift+Super+" + std::string(spaces, ' ') + "NumpadMultiply";
    };
    const auto longest = with_inner_spaces(26);
    ASSERT_EQ(longest.size(), 64u);
    // The outer blanks bring the input to 69 bytes, yet it is accepted because the length is
    // measured after trimming.
    EXPECT_TRUE(parse_accelerator("   " + longest + " \t").has_value());

    const auto too_long = with_inner_spaces(27);
    const auto refused = parse_accelerator(too_long);
    ASSERT_FALSE(refused.has_value());
    // The 65th byte, the final "y", is missing from the message.
    EXPECT_EQ(refused.error().message(), too_long.substr(0, 64) + " is not a valid shortcut");
}

TEST(ParseAccelerator, EquivalentSpellingsNameTheSameShortcut) {
    // Case, the order of modifiers, a modifier given twice and blanks around a part make no
    // difference. The CommandOrControl family means Control here, while Cmd and Command alone mean
    // Super.
    const std::pair<std::string_view, std::string_view> same[] = {
        {" ctrl + shift + s ", "Control+Shift+S"},
        {"CONTROL+SHIFT+s", "Control+Shift+S"},
        {"Shift+Ctrl+S", "Control+Shift+S"},
        {"Ctrl+Control+Shift+S", "Control+Shift+S"},
        {"CommandOrControl+Shift+Space", "Ctrl+Shift+Space"},
        {"CmdOrCtrl+A", "Control+A"},
        {"CmdOrControl+A", "Control+A"},
        {"CommandOrCtrl+A", "Control+A"},
        {"Option+F5", "Alt+f5"},
        {"Cmd+X", "Super+X"},
        {"Command+X", "super+x"},
        {"Ctrl+KeyA", "Ctrl+A"},
        {"Ctrl+Digit7", "Ctrl+7"},
        {"Alt+Escape", "Alt+Esc"},
        {"Alt+Return", "Alt+Enter"},
        {"Ctrl+ArrowUp", "Ctrl+Up"},
        {"Ctrl+/", "Ctrl+Slash"},
        {"Ctrl+Del", "Ctrl+Delete"},
        {"Ctrl+\u00a0S\u2003", "Ctrl+S"},
    };
    for (const auto& [a, b] : same) {
        EXPECT_EQ(parsed(a).id(), parsed(b).id()) << a << " vs " << b;
    }
}

TEST(ParseAccelerator, DifferentModifiersOrKeysAreDifferentShortcuts) {
    // Keys on the number pad are separate from their twins on the main keyboard, so a shortcut on
    // one must not stand for the other.
    const std::pair<std::string_view, std::string_view> different[] = {
        {"Ctrl+S", "Ctrl+Shift+S"}, {"Ctrl+S", "Alt+S"},        {"Ctrl+S", "Super+S"},
        {"Ctrl+1", "Ctrl+F1"},      {"Ctrl+1", "Ctrl+Numpad1"}, {"Ctrl+Enter", "Ctrl+NumpadEnter"},
        {"Ctrl+A", "Ctrl+B"},
    };
    for (const auto& [a, b] : different) {
        EXPECT_NE(parsed(a).id(), parsed(b).id()) << a << " vs " << b;
    }
}

TEST(ParseAccelerator, ReadsModifiersAndTheKeysKeysym) {
    const auto quick = parsed("CommandOrControl+Shift+Space");
    // Modifiers that are not named stay false, so this also checks that Alt and Super were not
    // set.
    EXPECT_EQ(quick.modifiers, (HotkeyModifiers{.control = true, .shift = true}));
    EXPECT_EQ(quick.key.keysym, 0x20u);
    EXPECT_EQ(quick.text(), "Control+Shift+Space");

    const struct {
        std::string_view text;
        HotkeyModifiers modifiers;
        // For letters this is the lower-case keysym, 0x73 for "s", even when Shift is among the
        // modifiers; the canonical text shows the capital.
        std::uint32_t keysym;
        // Modifiers come out in the fixed order Control, Alt, Shift, Super, whatever order was
        // typed, and symbols are spelled as names, so the grave accent becomes "Backquote".
        std::string_view canonical;
    } cases[] = {
        {"ctrl+shift+s", {.control = true, .shift = true}, 0x73, "Control+Shift+S"},
        {"Alt+F24", {.alt = true}, 0xffd5, "Alt+F24"},
        {"Super+0", {.super = true}, 0x30, "Super+0"},
        {"Shift+Cmd+Alt+CmdOrCtrl+PageDown",
         {true, true, true, true},
         0xff56,
         "Control+Alt+Shift+Super+PageDown"},
        {"Ctrl+AudioVolumeUp", {.control = true}, 0x1008ff13, "Control+AudioVolumeUp"},
        {"Alt+`", {.alt = true}, 0x60, "Alt+Backquote"},
    };
    for (const auto& c : cases) {
        const auto hotkey = parsed(c.text);
        EXPECT_EQ(hotkey.modifiers, c.modifiers) << c.text;
        EXPECT_EQ(hotkey.key.keysym, c.keysym) << c.text;
        EXPECT_EQ(hotkey.text(), c.canonical) << c.text;
        // The canonical text must parse back to an equal Hotkey, or a shortcut stored as text
        // would change when it is read again.
        EXPECT_EQ(parsed(hotkey.text()), hotkey) << c.text;
    }
}

TEST(ParseAccelerator, AcceptsWhatTheShortcutRecorderProduces) {
    // Symbols are given as bare characters here, not by name, and the doubled backslash is a
    // single one in the string. Just acceptance is checked; keysyms are covered above.
    for (const auto* text : {"CommandOrControl+Shift+R",
                             "Alt+F5",
                             "CommandOrControl+Alt+Shift+Z",
                             "Alt+Space",
                             "CommandOrControl+Esc",
                             "Alt+Up",
                             "Alt+Down",
                             "Alt+Left",
                             "Alt+Right",
                             "CommandOrControl+Enter",
                             "Alt+Tab",
                             "CommandOrControl+Home",
                             "CommandOrControl+End",
                             "CommandOrControl+PageUp",
                             "CommandOrControl+Backspace",
                             "CommandOrControl+Insert",
                             "CommandOrControl+9",
                             "CommandOrControl+;",
                             "CommandOrControl+,",
                             "CommandOrControl+.",
                             "CommandOrControl+[",
                             "CommandOrControl+]",
                             "CommandOrControl+\\",
                             "CommandOrControl+'",
                             "CommandOrControl+-",
                             "CommandOrControl+=",
                             "Alt+F13"}) {
        EXPECT_TRUE(parse_accelerator(text).has_value()) << text;
    }
}

TEST(TrimAccelerator, RemovesUnicodeWhiteSpaceFromBothEndsOnly) {
    EXPECT_EQ(trim_accelerator(" \t Control+Shift+S \u3000\u00a0\n"), "Control+Shift+S");
    // Blanks inside the text stay; the parser deals with them part by part.
    EXPECT_EQ(trim_accelerator("ctrl + shift + s"), "ctrl + shift + s");
    EXPECT_EQ(trim_accelerator("\u200bCtrl+S"), "\u200bCtrl+S");  // zero-width space is not white space
    EXPECT_EQ(trim_accelerator(""), "");
    // Bytes that are not valid UTF-8 do not count as white space, so trimming stops at them and
    // the blanks next to them survive.
    EXPECT_EQ(trim_accelerator("\xff Ctrl+S \xc3"), "\xff Ctrl+S \xc3");
}

}  // namespace
}  // namespace quorvale::platform
