#include "storage/languages.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvale::storage {
namespace {

TEST(Languages, TableHasOneHundredDistinctEntriesInTheEnginesOrder) {
    std::set<std::string_view> codes;
    std::set<std::string_view> names;
    for (const auto& entry : LANGUAGES) {
        codes.insert(entry.code);
        names.insert(entry.name);
        const bool three_letters = entry.code == "haw" || entry.code == "yue";
        EXPECT_EQ(entry.code.size(), three_letters ? 3u : 2u) << entry.code;
        for (const char c : entry.code) {
            EXPECT_TRUE(c >= 'a' && c <= 'z') << entry.code;
        }
    }
    EXPECT_EQ(codes.size(), 100u);
    EXPECT_EQ(names.size(), 100u);
    EXPECT_FALSE(codes.contains(auto_language));

    // Positions are the engine's language ids, so spot-check across the table.
    EXPECT_EQ(LANGUAGES[0], (LanguageEntry{"en", "English"}));
    EXPECT_EQ(LANGUAGES[1], (LanguageEntry{"zh", "Chinese"}));
    EXPECT_EQ(LANGUAGES[29], (LanguageEntry{"no", "Norwegian"}));
    EXPECT_EQ(LANGUAGES[50], (LanguageEntry{"br", "Breton"}));
    EXPECT_EQ(LANGUAGES[80], (LanguageEntry{"ht", "Haitian Creole"}));
    EXPECT_EQ(LANGUAGES[82], (LanguageEntry{"tk", "Turkmen"}));
    EXPECT_EQ(LANGUAGES[83], (LanguageEntry{"nn", "Nynorsk"}));
    EXPECT_EQ(LANGUAGES[93], (LanguageEntry{"haw", "Hawaiian"}));
    EXPECT_EQ(LANGUAGES[97], (LanguageEntry{"jw", "Javanese"}));
    EXPECT_EQ(LANGUAGES[99], (LanguageEntry{"yue", "Cantonese"}));
}

TEST(Languages, ChoiceIsAutoOrAnExactCode) {
    for (const auto* accepted : {"auto", "en", "de", "yue", "haw", "jw", "no", "nn"}) {
        EXPECT_TRUE(is_language_choice(accepted)) << accepted;
        EXPECT_TRUE(check_language_choice(accepted).has_value()) << accepted;
    }
    for (const auto* refused : {"", "EN", "En", "AUTO", "Auto", " en", "en ", "auto ", "english", "English",
                                "xx", "e", "yue\n", "en-US", "zh_CN"}) {
        EXPECT_FALSE(is_language_choice(refused)) << '"' << refused << '"';
        const auto checked = check_language_choice(refused);
        ASSERT_FALSE(checked.has_value()) << refused;
        EXPECT_EQ(checked.error().code(), "invalid_language");
        EXPECT_EQ(checked.error().message(), "Choose a language from the list");
    }
    // A code with a byte after an embedded NUL is not that code.
    EXPECT_FALSE(is_language_choice(std::string_view("en\0x", 4)));
}

TEST(Languages, NamesAreLookedUpByExactCode) {
    EXPECT_EQ(language_name("de"), "German");
    EXPECT_EQ(language_name("yue"), "Cantonese");
    EXPECT_EQ(language_name("ht"), "Haitian Creole");
    EXPECT_EQ(language_name("DE"), std::nullopt);
    EXPECT_EQ(language_name("auto"), std::nullopt);
    EXPECT_EQ(language_name(""), std::nullopt);
}

TEST(Languages, ListByNameIsInByteOrderOfTheEnglishNames) {
    const auto sorted = languages_by_name();
    ASSERT_EQ(sorted.size(), 100u);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        EXPECT_LT(sorted[i - 1].name, sorted[i].name);
    }
    EXPECT_EQ(sorted.front(), (LanguageEntry{"af", "Afrikaans"}));
    EXPECT_EQ(sorted.back(), (LanguageEntry{"yo", "Yoruba"}));

    const auto position = [&](std::string_view name) {
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i].name == name) {
                return i;
            }
        }
        ADD_FAILURE() << name << " missing";
        return sorted.size();
    };
    EXPECT_EQ(position("Malay") + 1, position("Malayalam"));
    EXPECT_EQ(position("Gujarati") + 1, position("Haitian Creole"));
    EXPECT_EQ(position("Haitian Creole") + 1, position("Hausa"));
    EXPECT_LT(position("Slovak"), position("Slovenian"));
    EXPECT_EQ(position("Bulgarian") + 1, position("Cantonese"));
    EXPECT_EQ(position("Cantonese") + 1, position("Catalan"));
    const std::vector<std::string_view> first_ten = {"Afrikaans", "Albanian",  "Amharic",     "Arabic",
                                                     "Armenian",  "Assamese",  "Azerbaijani", "Bashkir",
                                                     "Basque",    "Belarusian"};
    for (std::size_t i = 0; i < first_ten.size(); ++i) {
        EXPECT_EQ(sorted[i].name, first_ten[i]);
    }
    // The table itself keeps the engine's order.
    EXPECT_EQ(LANGUAGES.front().code, "en");
}

}  // namespace
}  // namespace quorvale::storage
