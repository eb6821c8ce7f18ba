/*
 * Checks how a file name without its extension becomes a title: names that a recorder or a date
 * would give yield none, and others are kept, trimmed and limited in length.
 */
#include "library/import/import_title.hpp"

#include <gtest/gtest.h>

namespace quorvale::library::import {
namespace {

TEST(ImportTitle, DefaultNamesGiveNoTitle) {
    for (const char* stem :
         {"New Recording 41", "Recording (2)", "Voice Memo 12", "memo", "Untitled-3", "audio_7",
          "2026-11-15T19.51", "2024 05 01", "", "  ", "RECORDING", "  new recording  7 "}) {
        EXPECT_EQ(import_title(stem), std::nullopt) << stem;
    }
}

TEST(ImportTitle, OtherNamesAreTrimmedAndCutTo200Characters) {
    struct Case {
        const char* stem;
        const char* title;
    };
    // Near misses of the default names stay titles: a plural, a second word before the number, and
    // a date joined by a small t, although RECORDING shows that words match in any case.
    const Case cases[] = {
        {"Team call", "Team call"},
        {"recordings", "recordings"},
        {"Audio memo 3", "Audio memo 3"},
        {"2026-11-15t19.51", "2026-11-15t19.51"},
        {"  Board meeting ", "Board meeting"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(import_title(test.stem), test.title) << test.stem;
    }
    std::string long_name;
    for (int i = 0; i < 250; ++i) {
        long_name += "\xc3\xa9";  // é: two bytes, one character
    }
    // The limit counts characters, not bytes: 200 characters of two bytes each make 400 bytes.
    EXPECT_EQ(import_title(long_name), long_name.substr(0, 400));
}

}  // namespace
}  // namespace quorvale::library::import
