// The search fold's throughput on generated transcripts of 8 MiB each (English, European text with
// diacritics, Cyrillic, Chinese), by the baseline path and by AVX-512 where the processor has it, the fold
// with source offsets beside it, and ICU's UTF-8 case folding of the same text for reference. Each figure
// is the median of `runs` passes in MB/s; on a loaded machine only the ratios count.
// Usage: fold_bench [MiB per text, default 8] [runs, default 9]

#include <unicode/ucasemap.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "library/search/fold.hpp"
#include "smoke_run.hpp"

namespace {

using namespace quorvale;
using Clock = std::chrono::steady_clock;

struct Language {
    const char* name;
    std::vector<std::string_view> words;
};

const Language languages[] = {
    {"English",
     {"the", "Quarterly", "review", "of", "budget", "and", "we", "agreed", "to", "ship", "it,", "NEXT",
      "week.", "Then", "Maria", "asked", "about", "hiring", "for", "Q3", "so", "that's", "open"}},
    {"European",
     {"Smörgåsbord", "café", "Straße", "naïve", "Łódź", "Ærø", "señor", "garçon", "Dvořák", "Ångström",
      "und", "die", "Überweisung", "für", "März", "était", "déjà", "prévu", "è", "così", "niño"}},
    {"Cyrillic",
     {"Привет", "объём", "Щука", "Љиљана", "бюджет", "на", "квартал", "мы", "согласовали", "Ђорђе",
      "и", "Їжак", "встреча", "в", "пятницу"}},
    {"Chinese", {"会议", "记录", "预算", "我们", "同意", "下周", "发布", "，", "。", "第三季度", "招聘"}},
};

// The fixed seed makes every run time the same text. Whole words are appended until the size is
// reached, so no UTF-8 sequence is cut and the text can end a few bytes past `bytes`; the 64 spare
// bytes hold the longest word and its separator.
std::string transcript(const Language& language, std::size_t bytes) {
    std::mt19937 random(7);
    std::string text;
    text.reserve(bytes + 64);
    while (text.size() < bytes) {
        text += language.words[random() % language.words.size()];
        text += random() % 12 == 0 ? "\n" : " ";
    }
    return text;
}

// Times each pass on its own and takes the middle of the sorted rates, so one disturbed pass
// hardly shifts the figure. `runs` must be at least 1, or there is no element to return; an even
// count gives the upper middle, index 2 of 4.
template <typename Work>
double median_mb_per_second(int runs, std::size_t bytes, Work work) {
    std::vector<double> rates;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // MB is 10^6 bytes here: 8 MiB (8388608 bytes) in 10 ms gives about 839 MB/s. The floor
        // avoids dividing by zero when the clock sees no time pass.
        rates.push_back(static_cast<double>(bytes) / 1e6 / std::max(seconds, 1e-9));
    }
    std::ranges::sort(rates);
    return rates[rates.size() / 2];
}

double icu_fold_case(int runs, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                                     &ucasemap_close);
    if (U_FAILURE(status)) {
        return 0;
    }
    // Case folding at worst triples the UTF-8 length: U+0390 takes 2 bytes and folds to three code
    // points of 2 bytes each. Allocated here so that the timed passes don't pay for it.
    std::string out(text.size() * 3, '\0');
    return median_mb_per_second(runs, text.size(), [&] {
        // ICU calls return at once when handed a failed status, so each pass starts with a fresh
        // one.
        UErrorCode fold_status = U_ZERO_ERROR;
        ucasemap_utf8FoldCase(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                              static_cast<std::int32_t>(text.size()), &fold_status);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = bench::smoke_run();
    const double mib = argc > 1 ? std::atof(argv[1]) : smoke ? 0.0625 : 8;
    // Arguments win over the brief run's values. atoi gives 0 for text that is no number; the
    // clamp to 1 keeps the median defined.
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : smoke ? 1 : 9);
    const auto bytes = static_cast<std::size_t>(mib * 1024 * 1024);
    fmt::print("{:<9} {:>14} {:>14} {:>14} {:>14}\n", "MB/s", "fold baseline", "fold AVX-512", "with offsets",
               "ICU fold case");
    for (const Language& language : languages) {
        const std::string text = transcript(language, bytes);
        std::string out;
        // The setting outlives the call, so it is turned off again for each language after the
        // previous one left it on.
        library::search::set_fold_uses_avx512(false);
        const double baseline =
            median_mb_per_second(runs, text.size(), [&] { library::search::fold_text_into(text, out); });
        library::search::set_fold_uses_avx512(true);
        // Read back because asking for AVX-512 doesn't mean the processor has it; if false, the
        // rate measured next is printed as "none".
        const bool avx512 = library::search::fold_uses_avx512();
        const double wide =
            median_mb_per_second(runs, text.size(), [&] { library::search::fold_text_into(text, out); });
        const double offsets = median_mb_per_second(
            runs, text.size(), [&] { out = std::move(library::search::fold_for_search(text).text); });
        fmt::print("{:<9} {:>14.0f} {:>14} {:>14.0f} {:>14.0f}\n", language.name, baseline,
                   avx512 ? fmt::format("{:.0f}", wide) : std::string("none"), offsets,
                   icu_fold_case(runs, text));
    }
    return 0;
}
