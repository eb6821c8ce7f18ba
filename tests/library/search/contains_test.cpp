#include "library/search/contains.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "library/search/byte_triples.hpp"

namespace quorvale::library::search {
namespace {

TEST(Contains, FindsWhatFindFindsAtEveryPlace) {
    constexpr std::size_t npos = std::string_view::npos;
    struct Row {
        std::string_view haystack;
        std::string_view needle;
        std::size_t first;
    };
    const Row rows[] = {
        {"", "", 0},
        {{}, "a", npos},
        {"smorgasbord", "smorgasbord", 0},
        {"a smorgasbor", "smorgasbord", npos},
        {"the team had a smorgasbord", "smorgasbord", 15},  // at the very end
        {"smorgasbord for the team, and more to come", "smorgasbord", 0},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aab", 33},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aab", npos},
        {"the budget review and the budget plan", "budget plan", 26},
        {"x", "x", 0},
        {"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", "qq", 0},
        {"caf\xC3\xA9 au lait", "\xC3\xA9 a", 3},
        // The second of two in one block, and one in the last block, which overlaps the one before it.
        {"plan budget, plan budget", "budget", 5},
        {"0123456789abcdef0123456789abcdeXbudget budget", "budget", 32},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(find_first(row.haystack, row.needle), row.first) << row.haystack << " / " << row.needle;
        EXPECT_EQ(contains(row.haystack, row.needle), row.first != npos) << row.haystack << " / " << row.needle;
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
        ASSERT_EQ(find_first(haystack, needle), haystack.find(needle))
            << '"' << haystack << "\" / \"" << needle << '"';
    }
}

// The triples never rule out a text that holds the term, at any offset and any length around the blocks
// of sixteen that they are hashed in, and for texts short and long enough to take every size of bits; and
// they do rule out a text that lacks it.
TEST(ByteTriples, NeverRuleOutATextThatHoldsTheTerm) {
    struct Row {
        std::string_view text;
        std::string_view term;
        bool may_hold;
    };
    const Row rows[] = {
        {"", "a", true},  // two bytes or fewer: no triple, never ruled out
        {"xyz", "ab", true},
        {"xyz", "abc", false},
        {"xyz", "xyz", true},
        {"xyz", "abcd", false},
        {"smorgasbord", "smorgasbord", true},
        {"a smorgasbord", "smorgasbord", true},
        {"the team had a smorgasbord", "smorgasbord", true},
        {"0123456789abcdefsmorgasbord", "smorgasbord", true},  // past the first block, at an odd offset
        {"the budget review and the release plan", "smorgasbord", false},
        {"caf\xC3\xA9 au lait", "\xC3\xA9 au", true},
        {"the budget review and the release plan", "zurich", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ByteTriples::of(row.text).may_hold(TermTriples(row.term)), row.may_hold)
            << row.text << " / " << row.term;
    }
    // A long text sets a small share of its many bits: a word it lacks is still ruled out.
    std::string long_text;
    while (long_text.size() < 300000) {
        long_text += "the budget review and the release plan for the quarter ";
    }
    EXPECT_FALSE(ByteTriples::of(long_text).may_hold(TermTriples("smorgasbord")));
    EXPECT_TRUE(ByteTriples::of(long_text + "smorgasbord").may_hold(TermTriples("smorgasbord")));
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text(round % 100 == 0 ? random() % 200000 : random() % 100, ' ');
        for (char& c : text) {
            c = "abcde \xC3\xA9"[random() % 8];
        }
        const ByteTriples triples = ByteTriples::of(text);
        for (int pick = 0; pick < 4 && !text.empty(); ++pick) {
            const std::size_t start = random() % text.size();
            const std::string term = text.substr(start, 1 + random() % 12);
            ASSERT_TRUE(triples.may_hold(TermTriples(term))) << '"' << text << "\" / \"" << term << '"';
        }
    }
}

}  // namespace
}  // namespace quorvale::library::search
