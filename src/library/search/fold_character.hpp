#pragma once

// One character's fold, shared by the fold's paths: the rules of resources/fold.toml first, then white
// space, then the full lower-case mapping; and the fold of every two-byte character worked out once from
// them. Nothing here changes after start-up, so any thread may read it.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvale::library::search {

constexpr auto make_ascii_space() {
    std::array<bool, 128> space{};
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        space[static_cast<unsigned char>(c)] = true;
    }
    return space;
}

inline constexpr auto ascii_space = make_ascii_space();

// ASCII folds byte for byte: upper case to lower case, white space to one space.
constexpr auto make_ascii_fold() {
    std::array<char, 128> fold{};
    for (int c = 0; c < 128; ++c) {
        fold[c] = ascii_space[c]         ? ' '
                  : c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A'))
                                         : static_cast<char>(c);
    }
    return fold;
}

inline constexpr auto ascii_fold = make_ascii_fold();

inline bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// What one character folds to: white space (a run of which becomes one space), or its letters, which may
// be none. `lowered` holds the letters of a character that takes its lower-case mapping.
struct CharacterFold {
    bool white_space = false;
    std::string_view letters;
};

CharacterFold fold_character(char32_t c, std::string& lowered);

// The fold of every character written in two bytes (U+0080 to U+07FF), so that the letters of European
// text fold without leaving the fast loops. A fold longer than two bytes is left to the character-by-
// character path.
struct TwoByteFold {
    enum class Kind : unsigned char { letters, white_space, elsewhere };
    Kind kind = Kind::elsewhere;
    unsigned char length = 0;
    char letters[2] = {};
};

inline constexpr char32_t two_byte_first = 0x80;
inline constexpr char32_t two_byte_end = 0x800;

using TwoByteFolds = std::array<TwoByteFold, two_byte_end - two_byte_first>;

const TwoByteFolds& two_byte_folds();

}  // namespace quorvale::library::search
