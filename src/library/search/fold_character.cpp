#include "library/search/fold_character.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "library/search/fold_rules.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::search {
namespace {

// Latin letters with diacritics and the Cyrillic alphabets, where most rules are, are looked up directly;
// the few rules further out are searched.
constexpr char32_t table_first = 0x00C0;
constexpr char32_t table_last = 0x045F;

// A null view where no rule names the character.
constexpr auto make_table() {
    std::array<std::string_view, table_last - table_first + 1> table{};
    for (const fold_rules::Rule& rule : fold_rules::rules) {
        for (char32_t c = std::max(rule.first, table_first); c <= std::min(rule.last, table_last); ++c) {
            table[c - table_first] = rule.into;
        }
    }
    return table;
}

constexpr auto table = make_table();

std::optional<std::string_view> rule_fold(char32_t c) {
    if (c >= table_first && c <= table_last) {
        const std::string_view letters = table[c - table_first];
        return letters.data() == nullptr ? std::nullopt : std::optional(letters);
    }
    const auto* after = std::ranges::upper_bound(fold_rules::rules, c, {}, &fold_rules::Rule::first);
    if (after == std::ranges::begin(fold_rules::rules) || c > std::prev(after)->last) {
        return std::nullopt;
    }
    return std::prev(after)->into;
}

// The full lower-case mapping of one character, without language rules.
std::string lower_case(char32_t c) {
    UChar source[2];
    std::int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
    std::string out;
    if (U_FAILURE(status)) {
        text::append_utf8(out, c);
        return out;
    }
    for (std::int32_t index = 0; index < length;) {
        UChar32 mapped;
        U16_NEXT(lowered, index, length, mapped);
        text::append_utf8(out, static_cast<char32_t>(mapped));
    }
    return out;
}

// Built apart from the loops that use it, so that none of their variables has to live in memory for a call.
[[gnu::noinline]] TwoByteFolds make_two_byte_folds() {
    TwoByteFolds folds{};
    std::string lowered;
    for (char32_t c = two_byte_first; c < two_byte_end; ++c) {
        const CharacterFold fold = fold_character(c, lowered);
        TwoByteFold& entry = folds[c - two_byte_first];
        if (fold.white_space) {
            entry.kind = TwoByteFold::Kind::white_space;
        } else if (fold.letters.size() <= sizeof entry.letters) {
            entry.kind = TwoByteFold::Kind::letters;
            entry.length = static_cast<unsigned char>(fold.letters.size());
            std::copy(fold.letters.begin(), fold.letters.end(), entry.letters);
        }
    }
    return folds;
}

}  // namespace

CharacterFold fold_character(char32_t c, std::string& lowered) {
    if (const auto letters = rule_fold(c)) {
        return {false, *letters};
    }
    if (text::is_white_space(c)) {
        return {true, {}};
    }
    lowered = lower_case(c);
    return {false, lowered};
}

const TwoByteFolds& two_byte_folds() {
    static const TwoByteFolds folds = make_two_byte_folds();
    return folds;
}

}  // namespace quorvale::library::search
