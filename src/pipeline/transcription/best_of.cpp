/*
 * Picks one of several transcriptions of the same audio. best_of_pick sets blank answers aside,
 * scores the rest with one of two measures and takes the highest score. Agreement scoring splits
 * each text into lower-cased words and compares the word lists pairwise, so case and punctuation
 * do not count against an answer.
 */
#include "pipeline/transcription/best_of.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

bool is_word_character(char32_t code_point) {
    const auto c = static_cast<UChar32>(code_point);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
        return true;
    }
    // The Alphabetic property leaves out decimal digits, so numbers are tested by category; a sign
    // such as ½ counts as well.
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string lower_case(const std::u32string& word) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(word.data()),
                                                               static_cast<int32_t>(word.size()));
    // The root locale gives the same result whatever language the system uses; Turkish rules would
    // turn "I" into a dotless letter.
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

bool has_usable_logprobs(const TranscriptionCandidate& candidate) {
    return candidate.logprobs.has_value() && !candidate.logprobs->empty();
}

}  // namespace

// "Don't stop" gives "don", "t" and "stop", because the apostrophe ends a word.
std::vector<std::string> candidate_words(const std::string& text) {
    std::vector<std::string> words;
    std::u32string word;
    std::size_t offset = 0;
    while (offset < text.size()) {
        // The loop ends only because this call moves offset forward.
        const char32_t code_point = text::next_code_point(text, offset);
        if (is_word_character(code_point)) {
            word.push_back(code_point);
        } else if (!word.empty()) {
            words.push_back(lower_case(word));
            word.clear();
        }
    }
    // A text that ends inside a word has no separator after it to store that word.
    if (!word.empty()) {
        words.push_back(lower_case(word));
    }
    return words;
}

// Computes the Levenshtein distance over whole words with two rows instead of a full table. "the
// cat sat" against "the cat" has distance 1 and longer count 3, so the result is about 0.67.
double word_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t longest = std::max(a.size(), b.size());
    if (longest == 0) {
        return 1.0;
    }
    std::vector<std::size_t> row(b.size() + 1);
    // Turning no words into the first j words of b takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    std::vector<std::size_t> next(b.size() + 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        next[0] = i + 1;
        for (std::size_t j = 0; j < b.size(); ++j) {
            // The three choices are a replacement or match, dropping a word of a, and inserting a
            // word of b.
            const std::size_t replace = row[j] + (a[i] == b[j] ? 0 : 1);
            next[j + 1] = std::min({row[j + 1] + 1, next[j] + 1, replace});
        }
        // The finished row becomes the previous one; the old values left in next are all
        // overwritten in the next round.
        std::swap(row, next);
    }
    const std::size_t distance = row[b.size()];
    return 1.0 - static_cast<double>(distance) / static_cast<double>(longest);
}

// Every listed position must have a non-empty logprobs list, as it is read and divided by without
// a check. The mean keeps a long answer from losing merely for having more tokens.
CandidateScores mean_logprob_scores(const std::vector<std::size_t>& non_blank,
                                    const std::vector<TranscriptionCandidate>& candidates) {
    CandidateScores scores;
    for (const std::size_t position : non_blank) {
        const std::vector<double>& logprobs = *candidates[position].logprobs;
        double sum = 0.0;
        for (const double value : logprobs) {
            sum += value;
        }
        scores.emplace_back(position, sum / static_cast<double>(logprobs.size()));
    }
    return scores;
}

CandidateScores agreement_scores(const std::vector<std::size_t>& non_blank,
                                 const std::vector<TranscriptionCandidate>& candidates) {
    std::vector<std::vector<std::string>> words;
    words.reserve(candidates.size());
    // Blank candidates get an entry too, so that words can be indexed by candidate position.
    for (const TranscriptionCandidate& candidate : candidates) {
        words.push_back(candidate_words(candidate.text));
    }
    CandidateScores scores;
    // A sum ranks like a mean here, since each candidate is compared with the same number of
    // others. A lone candidate scores 0.
    for (const std::size_t i : non_blank) {
        double score = 0.0;
        for (const std::size_t j : non_blank) {
            if (j != i) {
                score += word_similarity(words[i], words[j]);
            }
        }
        scores.emplace_back(i, score);
    }
    return scores;
}

std::optional<std::size_t> best_of_pick(const std::vector<TranscriptionCandidate>& candidates) {
    if (candidates.empty()) {
        return std::nullopt;
    }
    std::vector<std::size_t> non_blank;
    for (std::size_t position = 0; position < candidates.size(); ++position) {
        if (!text::trim(candidates[position].text).empty()) {
            non_blank.push_back(position);
        }
    }
    if (non_blank.empty()) {
        return 0;
    }
    // One candidate without log-probabilities switches all of them to agreement, because the two
    // kinds of score cannot be compared with each other.
    const bool all_have_logprobs = std::ranges::all_of(
        non_blank, [&](std::size_t position) { return has_usable_logprobs(candidates[position]); });
    const CandidateScores scores = all_have_logprobs ? mean_logprob_scores(non_blank, candidates)
                                                     : agreement_scores(non_blank, candidates);
    // There is at least one score here, since an all-blank list has already returned position 0.
    auto best = scores.front();
    for (const auto& entry : scores) {
        // Strictly greater: ties keep the earlier candidate, and NaN never takes over.
        if (entry.second > best.second) {
            best = entry;
        }
    }
    return best.first;
}

}  // namespace quorvale::pipeline
