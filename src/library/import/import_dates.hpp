#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/local_time.hpp"

namespace quorvale::library::import {

// A local date and time typed or kept in the import sheet: "YYYY-MM-DDTHH:MM" with optional ":SS", or
// the same with a space for the "T"; surrounding whitespace is ignored. None for anything else,
// including a date that does not exist.
std::optional<base::LocalDateTime> parse_import_date(std::string_view text);

// "%Y-%m-%dT%H:%M": the recorded-at form of imports.
std::string format_import_date(base::LocalDateTime time);

// When a file was recorded, in local time: the creation time in an MPEG-4 movie header when it is later
// than 2001-01-01 00:00:00 UTC and not in the future, else the file's last modification (following
// links), else now.
base::LocalDateTime file_recorded_at(const std::filesystem::path& path);

}  // namespace quorvale::library::import
