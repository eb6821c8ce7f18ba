// Prints, side by side: the first library search (empty text cache) and `rg -i -F -l` for the same word over
// the same files, both with the library's pages first put out of the page cache (each file advised
// POSIX_FADV_DONTNEED, so that nothing else on the machine loses its cache) and both with them in it; the same
// search again (warm cache), and again for a word every document holds; on a generated library of 1,000
// recordings with an hour-long transcript and a summary each; then the first search on one worker thread,
// and the memory the cache holds beside the size of the text. Each search runs beside rg `runs` times, one
// after the other, and the medians of wall and processor time are printed: on a loaded machine only the
// ratios count. The search from disk, whose figures swing most, runs 2 * `runs` + 1 pairs, each side first
// in every other pair, and prints the quartiles too, of both sides and of the ratio within a pair.
// Usage: search_bench [recordings, default 1000] [runs, default 5]

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_programs.hpp"
#include "library/search/search_workers.hpp"
#include "library/search/search.hpp"

namespace {

using namespace quorvale;
namespace fs = std::filesystem;

constexpr std::string_view query_word = "Sm\u00F6rg\u00E5sbord";
constexpr std::string_view common_word = "meeting";
constexpr int words_per_transcript = 9000;
constexpr int words_per_summary = 600;
constexpr int recordings_per_project = 50;

// Plain words with a share of accented and non-English ones, as real meeting talk in Europe has.
const std::vector<std::string_view> vocabulary = {
    "the",
    "and",
    "we",
    "to",
    "of",
    "a",
    "in",
    "that",
    "is",
    "it",
    "for",
    "on",
    "with",
    "this",
    "be",
    "are",
    "have",
    "not",
    "you",
    "they",
    "at",
    "but",
    "so",
    "what",
    "can",
    "will",
    "about",
    "if",
    "our",
    "there",
    "team",
    "budget",
    "release",
    "customer",
    "meeting",
    "review",
    "plan",
    "design",
    "schedule",
    "quarter",
    "numbers",
    "feedback",
    "issue",
    "priority",
    "deadline",
    "server",
    "migration",
    "contract",
    "invoice",
    "marketing",
    "launch",
    "roadmap",
    "hiring",
    "interview",
    "travel",
    "office",
    "support",
    "question",
    "caf\u00E9",
    "na\u00EFve",
    "stra\u00DFe",
    "M\u00FCller",
    "\u00C5ngstr\u00F6m",
    "r\u00E9sum\u00E9",
    "fa\u00E7ade",
    "jalape\u00F1o",
    "cr\u00E8me",
    "br\u00FBl\u00E9e",
    "d\u00E9j\u00E0",
    "se\u00F1or",
    "Z\u00FCrich",
    "\u00FCber",
    "\u0141\u00F3d\u017A",
    "Krak\u00F3w",
    "\u00D8resund",
    "S\u00E3o",
    "Gda\u0144sk",
    "Bra\u0219ov",
    "\u0160koda",
    "\u010Cesk\u00E9",
    "K\u00F8benhavn",
    "Malm\u00F6",
    "G\u00F6teborg",
    "Wrocław",
    "Dvořák",
    "Ærø",
    "Jürgen",
    "Françoise",
    "Øystein",
    "Łukasz",
    "Ångel",
    "product",
    "engineering",
    "sales",
    "numbers",
    "growth",
    "churn",
    "onboarding",
    "pricing",
    "partner",
    "agenda",
    "minutes",
    "decision",
    "follow-up",
    "owner",
    "risk",
    "blocker",
    "estimate",
    "sprint",
    "demo",
};

class TextMaker {
public:
    explicit TextMaker(unsigned seed) : random_(seed) {}

    std::string transcript(bool with_rare_word) {
        std::string text = "# Transcript\n\n";
        const int rare_at = with_rare_word ? pick(words_per_transcript) : -1;
        for (int word = 0; word < words_per_transcript; ++word) {
            if (word % 120 == 0 && word > 0) {
                text += "\n\n";
            }
            if (word % 120 == 0) {
                text += fmt::format("**Speaker {}:** ", 1 + pick(6));
            }
            text +=
                word == rare_at ? std::string(query_word) : std::string(vocabulary[pick(vocabulary.size())]);
            text += pick(14) == 0 ? ". " : " ";
        }
        return text;
    }

    std::string summary(int index, bool with_rare_word) {
        std::string text =
            fmt::format("# Meeting {} on {}\n\n## Points\n\n", index, vocabulary[pick(vocabulary.size())]);
        for (int word = 0; word < words_per_summary; ++word) {
            if (word % 40 == 0) {
                text += "\n- ";
            }
            text += std::string(vocabulary[pick(vocabulary.size())]) + " ";
        }
        if (with_rare_word) {
            text += fmt::format("\n\nLunch: a {} for the team.\n", query_word);
        }
        return text;
    }

private:
    int pick(std::size_t count) { return static_cast<int>(random_() % count); }
    std::mt19937 random_;
};

using bench::write_text;

// The bytes a cached document holds, beside its path.
std::uint64_t cached_text_bytes(const library::search::SearchText& text) {
    return sizeof(text) + text.triples.held_bytes() +
           (text.first_line_title ? text.first_line_title->capacity() : 0);
}

std::uint64_t make_library(const fs::path& root, int recordings) {
    TextMaker maker(42);
    std::uint64_t bytes = 0;
    for (int index = 0; index < recordings; ++index) {
        const fs::path folder =
            root / fmt::format("Project {:02}", index / recordings_per_project) /
            fmt::format("2025{:02}{:02}-{:02}{:02}", 1 + index % 12, 1 + index % 28, index % 24, index % 60);
        fs::create_directories(folder);
        const bool rare = index % 17 == 0;
        const std::string transcript = maker.transcript(rare);
        const std::string summary = maker.summary(index, index % 23 == 0);
        write_text(folder / "transcript.md", transcript);
        write_text(folder / "summary.md", summary);
        write_text(folder / "pipeline.json",
                   R"({"version":1,"kind":"meeting","stage":"done","errorCode":null,"errorMessage":null,)"
                   R"("output":"summary.md","language":"en","updatedAt":"2025-03-05T09:10:00"})");
        bytes += transcript.size() + summary.size();
    }
    return bytes;
}

// Each file of the library flushed to disk once, so that its pages can then be put out of the page cache.
void flush_library(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                (void)::fdatasync(fd);
                ::close(fd);
            }
        }
    }
}

// The library's pages out of the page cache, file by file, as after a restart of the machine.
void evict_library(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
    }
}

std::uint32_t timed_total = 0;

// A search on the threads given; by default on threads started for it, as a program's first search is.
bench::Cost search_cost(const fs::path& root, library::search::SearchCaches& cache,
                        library::search::SearchWorkers* kept = nullptr, std::string_view word = query_word,
                        std::size_t workers = library::search::default_search_workers()) {
    records::SearchRequest request;
    request.query = std::string(word);
    return bench::cost_of([&] {
        std::optional<library::search::SearchWorkers> started;
        if (!kept) {
            started.emplace(workers);
        }
        const auto results = library::search::search_recordings(
            root, request, cache, [] { return false; }, kept ? *kept : *started);
        if (!results) {
            std::fprintf(stderr, "search failed: %s\n", results.error().text_form().c_str());
            std::exit(1);
        }
        timed_total = results->total;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int recordings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path root = fs::temp_directory_path() / fmt::format("quorvale-search-bench-{}", ::getpid());
    fs::create_directories(root);
    std::printf("generating %d recordings ...\n", recordings);
    const std::uint64_t bytes = make_library(root, recordings);
    std::printf("library: %d recordings, %.1f MiB of Markdown\n", recordings, bytes / 1048576.0);

    flush_library(root);

    const auto rg = bench::find_program("rg");
    const auto ripgrep = [&](std::string_view word) {
        return rg ? bench::program_cost(*rg, {"-i", "-F", "-l", std::string(word), root.string()})
                  : bench::Cost{};
    };
    library::search::SearchCaches cache;
    // The disk's figures swing most: more pairs, each side first in every other one.
    const auto disk = bench::paired_runs(
        2 * runs + 1,
        [&] {
            cache = {};
            evict_library(root);
            return search_cost(root, cache);
        },
        [&] {
            evict_library(root);
            return ripgrep(query_word);
        });
    (void)ripgrep(query_word);  // the page cache warm for both
    const auto [cold, rg_cold] = bench::paired(
        runs,
        [&] {
            cache = {};
            return search_cost(root, cache);
        },
        [&] { return ripgrep(query_word); });
    // As the program searches again: on the threads its first search started.
    library::search::SearchWorkers kept(library::search::default_search_workers());
    const auto [warm, rg_warm] = bench::paired(
        runs, [&] { return search_cost(root, cache, &kept); }, [&] { return ripgrep(query_word); });
    const std::uint32_t rare_total = timed_total;
    const auto [common, rg_common] = bench::paired(
        runs, [&] { return search_cost(root, cache, &kept, common_word); }, [&] { return ripgrep(common_word); });
    const std::uint32_t common_total = timed_total;
    const auto [alone, rg_alone] = bench::paired(
        runs,
        [&] {
            library::search::SearchCaches empty;
            return search_cost(root, empty, nullptr, query_word, 1);
        },
        [&] { return ripgrep(query_word); });
    std::printf("query %s: %u recordings match; query %s: %u\n", std::string(query_word).c_str(), rare_total,
                std::string(common_word).c_str(), common_total);
    if (!rg) {
        std::printf("rg not found: no reference figures\n");
    }
    bench::cost_row("first search (cold cache)", cold, "rg -i -F -l", rg_cold);
    bench::cost_row("repeated search (warm cache)", warm, "rg -i -F -l", rg_warm);
    bench::cost_row("repeated, word in every one", common, "rg -i -F -l", rg_common);
    bench::cost_row("first search, one worker", alone, "rg -i -F -l", rg_alone);
    bench::spread_rows("first search, pages evicted", disk, "rg -i -F -l");
    std::printf("workers: %zu\n", library::search::default_search_workers());

    std::uint64_t text_bytes = 0;
    for (const auto& [path, entry] : cache.texts) {
        text_bytes += cached_text_bytes(*entry.text) + path.native().capacity() + sizeof(entry) + sizeof(path);
    }
    std::uint64_t state_bytes = 0;
    for (const auto& [path, entry] : cache.states) {
        state_bytes += sizeof(*entry.state) + path.native().capacity() + sizeof(entry) + sizeof(path);
    }
    std::printf("cache: %zu documents, %.1f MiB (%.1f %% of the %.1f MiB of Markdown); %zu pipeline states, "
                "%.1f MiB\n",
                cache.texts.size(), text_bytes / 1048576.0, 100.0 * text_bytes / bytes, bytes / 1048576.0,
                cache.states.size(), state_bytes / 1048576.0);

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
