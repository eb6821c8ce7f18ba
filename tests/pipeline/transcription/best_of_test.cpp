/*
 * Tests the choice of one transcript among several candidates, and two text helpers. A table of
 * cases goes through one parameterized test, which compares the returned index with the expected
 * one, or with no value for an empty list. The cases cover choice by mean log-probability, choice
 * by agreement between the texts, blank candidates and NaN. Separate tests pin down word
 * similarity and the splitting of text into words.
 */
#include "pipeline/transcription/best_of.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvale::pipeline {
namespace {

using Logprobs = std::optional<std::vector<double>>;

TranscriptionCandidate candidate(std::string text, Logprobs logprobs = std::nullopt) {
    return {std::move(text), std::move(logprobs)};
}

struct PickCase {
    const char* name;
    std::vector<TranscriptionCandidate> candidates;
    std::optional<std::size_t> expected;

    // GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
    // failing case would show up as raw bytes.
    friend void PrintTo(const PickCase& c, std::ostream* out) { *out << c.name; }
};

class BestOfPick : public ::testing::TestWithParam<PickCase> {};

TEST_P(BestOfPick, ChoosesTheExpectedCandidate) {
    EXPECT_EQ(best_of_pick(GetParam().candidates), GetParam().expected);
}

// Ordering comparisons with NaN are false, so a plain greater-than test neither lets a NaN mean
// replace the best one nor lets a real mean replace a NaN that came first.
const double nan = std::numeric_limits<double>::quiet_NaN();

// In mean_tie_keeps_first the means are (-0.5 - 1.5) / 2 = -1.0 and -1.0, so the lower index
// stays. In empty_logprobs_use_agreement a choice by mean would favour index 2 with -0.1, but the
// empty list counts as missing, and index 1 is the first of the two equal texts.
INSTANTIATE_TEST_SUITE_P(
    Cases, BestOfPick,
    ::testing::Values(
        PickCase{"empty_list", {}, std::nullopt},
        PickCase{"all_blank_gives_first", {candidate(" "), candidate(""), candidate("\n\t")}, 0},
        PickCase{"agreement_tie_keeps_first",
                 {candidate("Hello world."), candidate("hello, World"), candidate("Hallo Welt")},
                 0},
        PickCase{"agreement_majority_wins",
                 {candidate("Hallo Welt"), candidate("hello world"), candidate("Hello, world!")},
                 1},
        PickCase{"mean_tie_keeps_first",
                 {candidate("a", Logprobs{{-0.5, -1.5}}), candidate("b", Logprobs{{-1.0}})},
                 0},
        PickCase{
            "best_mean_wins", {candidate("a", Logprobs{{-2.0}}), candidate("b", Logprobs{{-0.1, -0.3}})}, 1},
        // One candidate without log-probabilities switches to agreement: both score the same, first wins.
        PickCase{"missing_logprobs_use_agreement",
                 {candidate("one two", Logprobs{{-9.0}}), candidate("one three", std::nullopt)},
                 0},
        PickCase{"empty_logprobs_use_agreement",
                 {candidate("x y", Logprobs{{-9.0}}), candidate("p q", Logprobs{std::vector<double>{}}),
                  candidate("p q", Logprobs{{-0.1}})},
                 1},
        PickCase{"blank_never_wins_over_text",
                 {candidate("  ", Logprobs{{0.0}}), candidate("words", Logprobs{{-5.0}})},
                 1},
        PickCase{"blank_ignored_by_agreement",
                 {candidate("alpha beta"), candidate(" "), candidate("gamma delta"), candidate("alpha beta")},
                 0},
        PickCase{"single_non_blank_wins", {candidate(""), candidate("only one")}, 1},
        PickCase{"nan_never_replaces_best",
                 {candidate("a", Logprobs{{-3.0}}), candidate("b", Logprobs{{nan}})},
                 0},
        PickCase{
            "nan_first_stays_best", {candidate("a", Logprobs{{nan}}), candidate("b", Logprobs{{-0.1}})}, 0}),
    [](const ::testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

using Words = std::vector<std::string>;

TEST(WordSimilarity, FollowsTheWordEditDistance) {
    EXPECT_DOUBLE_EQ(word_similarity({}, {}), 1.0);
    EXPECT_DOUBLE_EQ(word_similarity({"a"}, {}), 0.0);
    EXPECT_DOUBLE_EQ(word_similarity({}, {"a"}), 0.0);
    // One substituted word out of three gives 1 - 1/3. The swapped pair further down scores 0,
    // since a swap costs two edits over two words.
    EXPECT_DOUBLE_EQ(word_similarity({"a", "b", "c"}, {"a", "x", "c"}), 1.0 - 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(word_similarity({"a", "b", "c"}, {"b", "c"}), 1.0 - 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(word_similarity({"a", "b"}, {"b", "a"}), 0.0);
    EXPECT_DOUBLE_EQ(word_similarity({"kitten", "sat"}, {"kitten", "sat"}), 1.0);
}

TEST(CandidateWords, SplitsOnEverythingButLettersAndDigitsAndLowerCases) {
    EXPECT_EQ(candidate_words("don't stop-now"), (Words{"don", "t", "stop", "now"}));
    EXPECT_EQ(candidate_words("ÉCOLE"), candidate_words("école"));
    EXPECT_EQ(candidate_words("ÉCOLE"), (Words{"école"}));
    EXPECT_EQ(candidate_words("  Route 66, ²nd…  "), (Words{"route", "66", "²nd"}));
    EXPECT_EQ(candidate_words("日本語のテキスト"), (Words{"日本語のテキスト"}));
    // The capital sigma ends the word and must become the final form of the small letter; mapping
    // each letter without regard to its position would give the other form.
    EXPECT_EQ(candidate_words("ΟΔΟΣ"), (Words{"οδος"}));
    EXPECT_EQ(candidate_words(" .,;!? "), Words{});
}

}  // namespace
}  // namespace quorvale::pipeline
