/*
 * Looks up, checks and sorts the fixed language table, with "auto" accepted as a choice although
 * it has no name.
 */
#include "storage/languages.hpp"

#include <algorithm>

namespace quorvale::storage {

// The returned view points into the constant table, so it stays valid for the whole program.
std::optional<std::string_view> language_name(std::string_view code) {
    for (const auto& entry : LANGUAGES) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return std::nullopt;
}

bool is_language_choice(std::string_view text) {
    return text == auto_language || language_name(text).has_value();
}

base::Status check_language_choice(std::string_view text) {
    if (!is_language_choice(text)) {
        return base::fail(base::AppError::Kind::InvalidLanguage);
    }
    return {};
}

std::vector<LanguageEntry> languages_by_name() {
    // Sorts a copy, since positions in LANGUAGES carry meaning.
    std::vector<LanguageEntry> sorted(LANGUAGES.begin(), LANGUAGES.end());
    // std::string_view compares as unsigned bytes (char_traits<char>::lt), which is UTF-8 byte order.
    std::ranges::stable_sort(sorted, {}, &LanguageEntry::name);
    return sorted;
}

}  // namespace quorvale::storage
