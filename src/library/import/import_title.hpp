#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvale::library::import {

inline constexpr std::size_t max_import_title_characters = 200;

// The title proposed for a file stem, or none when the stem is a default name that a phone or a recorder
// gives ("New Recording 41", "Voice Memo 12", "2026-11-15T19.51", an empty stem). A title keeps its first
// 200 characters.
std::optional<std::string> import_title(std::string_view stem);

}  // namespace quorvale::library::import
