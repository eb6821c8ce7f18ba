/*
 * Converts import dates between text and local time, and derives a recording time from a file.
 * Parsing is strict and gives none for bad text, whereas file_recorded_at() has an answer for each
 * file by falling back from the movie header to the modification time and then to the current
 * time.
 */
#include "library/import/import_dates.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <chrono>

#include "storage/m4a_duration.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::import {
namespace {

namespace chrono = std::chrono;

// Seconds from 1904-01-01 (the MPEG-4 epoch) to 1970-01-01.
constexpr std::uint64_t mp4_epoch_offset = 2082844800;
// 2001-01-01 00:00:01 UTC in Unix seconds: no phone recorded before it, so an older stamp is unset.
constexpr std::uint64_t earliest_recording = 978307201;

// Reads `width` digits at `at`; none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
    if (at + width > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<base::LocalDateTime> parse_import_date(std::string_view raw) {
    // Trimming comes first because the length test and the fixed positions below count from the
    // first character kept.
    const std::string_view text = text::trim(raw);
    // "YYYY-MM-DD?HH:MM" with "T" or " " at 10, and ":SS" after it or nothing.
    if ((text.size() != 16 && text.size() != 19) || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || (text.size() == 19 && text[16] != ':')) {
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    // "2024-05-01 09:30" has 16 characters, so its seconds count as 0.
    const auto second = text.size() == 19 ? digits(text, 17, 2) : std::optional<int>(0);
    // digits() accepts no sign, so only the upper bounds need a test.
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    const chrono::year_month_day date{chrono::year(*year), chrono::month(static_cast<unsigned>(*month)),
                                      chrono::day(static_cast<unsigned>(*day))};
    // Month and day ranges are left to ok(), which refuses month 13, day 0 and 29 February outside
    // leap years.
    if (!date.ok()) {
        return std::nullopt;
    }
    return base::LocalDateTime(chrono::local_days(date).time_since_epoch() + chrono::hours(*hour) +
                              chrono::minutes(*minute) + chrono::seconds(*second));
}

// Seconds are dropped: 09:30:59 is written as 09:30 and reads back through parse_import_date() as
// 09:30:00.
std::string format_import_date(base::LocalDateTime time) {
    const base::CalendarFields f = base::calendar_fields(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute);
}

base::LocalDateTime file_recorded_at(const std::filesystem::path& path) {
    // Taken once, so the same instant serves as the upper limit for the header stamp and as the
    // last fallback.
    const auto now = chrono::system_clock::now();
    // The comparison with the offset keeps the unsigned subtraction below from wrapping, as it
    // would for a creation time of 0.
    if (const auto movie = storage::m4a_duration(path); movie && movie->creation_time > mp4_epoch_offset) {
        const std::uint64_t unix_seconds = movie->creation_time - mp4_epoch_offset;
        const auto now_seconds = static_cast<std::uint64_t>(
            chrono::duration_cast<chrono::seconds>(now.time_since_epoch()).count());
        if (unix_seconds >= earliest_recording && unix_seconds <= now_seconds) {
            return base::local_time_at(
                chrono::system_clock::time_point(chrono::seconds(static_cast<std::int64_t>(unix_seconds))));
        }
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        // The sum is in nanoseconds; the cast below fits it to the system clock's own tick, which
        // may be coarser.
        const auto modified =
            chrono::seconds(info.st_mtim.tv_sec) + chrono::nanoseconds(info.st_mtim.tv_nsec);
        return base::local_time_at(chrono::system_clock::time_point(
            chrono::duration_cast<chrono::system_clock::duration>(modified)));
    }
    return base::local_time_at(now);
}

}  // namespace quorvale::library::import
