#include "library/import/import_title.hpp"

#include <algorithm>
#include <array>

#include "text/case_mapping.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::import {
namespace {

constexpr std::array<std::string_view, 6> default_prefixes{"new recording", "recording", "audio",
                                                           "voice memo",    "memo",      "untitled"};

bool only_of(std::string_view text, std::string_view allowed) {
    return std::all_of(text.begin(), text.end(), [allowed](char c) {
        return (c >= '0' && c <= '9') || allowed.find(c) != std::string_view::npos;
    });
}

// A recorder's name: one of the prefixes followed only by a number and its punctuation.
bool is_numbered_default(std::string_view stem) {
    const std::string lower = text::to_lower(stem);
    for (std::string_view prefix : default_prefixes) {
        if (std::string_view(lower).starts_with(prefix)) {
            return only_of(text::trim(std::string_view(lower).substr(prefix.size())), " ()-_");
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> import_title(std::string_view stem) {
    const std::string_view trimmed = text::trim(stem);
    // A name made of a date and a time only, as cameras and phones give it.
    if (is_numbered_default(trimmed) || only_of(trimmed, " -_.:T")) {
        return std::nullopt;
    }
    return std::string(text::first_code_points(trimmed, max_import_title_characters));
}

}  // namespace quorvale::library::import
