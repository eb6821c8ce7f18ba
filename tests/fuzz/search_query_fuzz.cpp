// Feeds arbitrary text to the search query parser, the folding and the snippet builder. Any crash, read out
// of bounds or undefined behaviour is a finding, as is a folded form whose offsets do not fit its source, or
// a snippet that differs when built from the folded form, or a fold that differs between its baseline and
// AVX-512 code.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/search/byte_triples.hpp"
#include "library/search/contains.hpp"
#include "library/search/fold.hpp"
#include "library/search/query.hpp"
#include "library/search/snippet.hpp"
#include "text/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvale::library::search;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto terms = parse_search_query(text);
    for (const std::string& term : terms) {
        if (term.empty() || term.front() == ' ' || term.back() == ' ') {
            std::abort();
        }
    }
    const FoldedText folded = fold_for_search(text);
    if (folded.text != fold_text(text) || folded.source_offsets.size() != folded.text.size()) {
        std::abort();
    }
    // The baseline fold and the one with AVX-512, where the processor has it, agree.
    set_fold_uses_avx512(false);
    const std::string baseline = fold_text(text);
    set_fold_uses_avx512(true);
    if (baseline != folded.text) {
        std::abort();
    }
    for (std::size_t index = 0; index < folded.source_offsets.size(); ++index) {
        const std::size_t offset = folded.source_offsets[index];
        if (offset >= text.size() || (index > 0 && offset < folded.source_offsets[index - 1]) ||
            (index % 61 == 0 && source_offset_of_folded_byte(text, index) != offset)) {
            std::abort();
        }
    }
    // The text searched with its own words, as a document would be. A document read as text gives the same
    // snippet when its folded form is at hand.
    const auto snippet = build_snippet(text, terms);
    const auto common = build_snippet(text, {"e", "the"});
    if (quorvale::text::is_valid_utf8(text) && (build_snippet(text, folded.text, terms) != snippet ||
                                                build_snippet(text, folded.text, {"e", "the"}) != common)) {
        std::abort();
    }
    // A field never read (a recording without a transcript) is searched as an empty view. The triples of a
    // text never rule out a term it holds: its own terms, and pieces of the text itself.
    const ByteTriples triples = ByteTriples::of(text);
    for (const std::string& term : terms) {
        if (contains({}, term) || !contains(text, term.substr(0, 0)) ||
            contains(text, term) != (text.find(term) != std::string_view::npos) ||
            (contains(text, term) && !triples.may_hold(TermTriples(term)))) {
            std::abort();
        }
    }
    for (std::size_t start = 0; start < text.size(); start += 7) {
        if (!triples.may_hold(TermTriples(text.substr(start, 1 + start % 23)))) {
            std::abort();
        }
    }
    return 0;
}
