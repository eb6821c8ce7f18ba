#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvale::pipeline {

// One answer of the transcription service for one chunk.
struct TranscriptionCandidate {
    std::string text;
    // Per-token log-probabilities, when the answer carried them.
    std::optional<std::vector<double>> logprobs;

    friend bool operator==(const TranscriptionCandidate&, const TranscriptionCandidate&) = default;
};

// (candidate position, score), one per non-blank candidate in ascending position order.
using CandidateScores = std::vector<std::pair<std::size_t, double>>;

// The position of the candidate to keep: the best mean log-probability when every non-blank candidate has
// log-probabilities, else the best word agreement with the others. Blank answers lose to any other; ties
// keep the earlier one. Nothing for an empty list.
std::optional<std::size_t> best_of_pick(const std::vector<TranscriptionCandidate>& candidates);

// The words of a text: maximal runs of Unicode alphabetic or numeric characters, each lower-cased.
std::vector<std::string> candidate_words(const std::string& text);

// 1 - (word edit distance / longer word count); 1.0 for two empty lists.
double word_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);

CandidateScores mean_logprob_scores(const std::vector<std::size_t>& non_blank,
                                    const std::vector<TranscriptionCandidate>& candidates);
CandidateScores agreement_scores(const std::vector<std::size_t>& non_blank,
                                 const std::vector<TranscriptionCandidate>& candidates);

}  // namespace quorvale::pipeline
