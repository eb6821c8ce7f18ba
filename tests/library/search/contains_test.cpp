#include "library/search/contains.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvale::library::search {
namespace {

TEST(Contains, FindsWhatFindFindsAtEveryPlace) {
    struct Row {
        std::string_view haystack;
        std::string_view needle;
        bool found;
    };
    const Row rows[] = {
        {"", "", true},
        {{}, "a", false},
        {"smorgasbord", "smorgasbord", true},
        {"a smorgasbor", "smorgasbord", false},
        {"the team had a smorgasbord", "smorgasbord", true},  // at the very end
        {"smorgasbord for the team, and more to come", "smorgasbord", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aab", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aab", false},
        {"the budget review and the budget plan", "budget plan", true},
        {"x", "x", true},
        {"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", "qq", true},
        {"caf\xC3\xA9 au lait", "\xC3\xA9 a", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(contains(row.haystack, row.needle), row.found) << row.haystack << " / " << row.needle;
    }
    // Texts of few letters, so that near misses come often, at lengths around the sixteen-byte blocks.
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        std::string haystack(random() % 80, ' ');
        for (char& c : haystack) {
            c = "abc "[random() % 4];
        }
        std::string needle(1 + random() % 12, ' ');
        for (char& c : needle) {
            c = "abc "[random() % 4];
        }
        if (random() % 3 == 0 && needle.size() <= haystack.size()) {
            haystack.replace(random() % (haystack.size() - needle.size() + 1), needle.size(), needle);
        }
        ASSERT_EQ(contains(haystack, needle), haystack.find(needle) != std::string::npos)
            << '"' << haystack << "\" / \"" << needle << '"';
    }
}

}  // namespace
}  // namespace quorvale::library::search
