#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "records/records.hpp"

namespace quorvale::storage {

using Settings = records::Settings;

inline constexpr std::string_view settings_file_name = "settings.json";
// The library root's folder inside Documents, in the defaults.
inline constexpr std::string_view library_folder_name = "Quorvale";

// The settings as the program holds them: the record and the file it lives in. Without a path the settings
// live in memory only: a change still holds until the program ends, but it is answered with the save error
// so that the user learns it won't last.
struct StoredSettings {
    Settings settings;
    std::optional<std::filesystem::path> path;
    // Why there is no path: the name of the failure that kept the file from being read.
    std::string memory_only_reason = "Other";
};

// The defaults, with the library root in "Quorvale" inside the given Documents folder (nothing is created).
Settings default_settings(const std::filesystem::path& documents);

// A deep copy; the record is a plain value, so the copy shares nothing with its source.
inline Settings clone_settings(const Settings& settings) {
    return settings;
}

// The file form: two-space indent, keys in record order, no line break after the closing brace. Fails with
// "path contains invalid UTF-8 characters" for a path that cannot be written as text.
inline json::Written encode_settings_file(const Settings& settings) {
    return json::to_indented(settings);
}

// The form the pages receive: the same keys and order, no white space between tokens.
inline json::Written encode_settings_compact(const Settings& settings) {
    return json::to_compact(settings);
}

}  // namespace quorvale::storage
