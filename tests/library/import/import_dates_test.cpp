/*
 * Checks how an import gets its recording time, either from text or from the file itself. The text
 * tests run a table through parse_import_date and check the format written back. The file tests
 * patch a creation time into a small M4A file, set a known modification time, and see which of the
 * two file_recorded_at picks. Expected times are local, so moments fixed in UTC are converted with
 * local_time_at before they are compared.
 */
#include "library/import/import_dates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "support/m4a_files.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library::import {
namespace {

namespace fs = std::filesystem;
namespace chrono = std::chrono;

// Builds a wall-clock time with no time zone attached. The parts are added up without a range
// check, so callers must pass a real date and time.
base::LocalDateTime local(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
    return base::LocalDateTime(chrono::local_days(chrono::year(year) / month / day).time_since_epoch() +
                              chrono::hours(hour) + chrono::minutes(minute) + chrono::seconds(second));
}

TEST(ParseImportDate, ReadsTheFourFormsAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<base::LocalDateTime> time;
    };
    // The date and time are joined by "T" or a space, seconds are optional, and whitespace around
    // the text is ignored. Each part needs its full width and a real value: February 29 passes in
    // 2024 but not in 2025, and second 60 is refused. A zone suffix such as "Z" is refused too.
    const Case cases[] = {
        {"2026-11-15T19:51", local(2026, 11, 15, 19, 51)},
        {"2026-11-15T19:51:30", local(2026, 11, 15, 19, 51, 30)},
        {"2026-11-15 19:51", local(2026, 11, 15, 19, 51)},
        {" 2026-11-15 19:51:30\n", local(2026, 11, 15, 19, 51, 30)},
        {"2024-02-29T00:00", local(2024, 2, 29, 0, 0)},
        {"", std::nullopt},
        {"2026-11-15", std::nullopt},
        {"2026-11-15T19:51Z", std::nullopt},
        {"2026-11-15t19:51", std::nullopt},
        {"2025-02-29T10:00", std::nullopt},
        {"2026-13-01T10:00", std::nullopt},
        {"2026-11-15T24:00", std::nullopt},
        {"2026-11-15T19:60", std::nullopt},
        {"2026-11-15T19:51:60", std::nullopt},
        {"2026-1-15T19:51", std::nullopt},
        {"2026-11-15T19:51:3", std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(parse_import_date(test.text), test.time) << test.text;
    }
    // Seconds are cut off, not rounded: 07:03:59 becomes 07:03.
    EXPECT_EQ(format_import_date(local(2026, 1, 5, 7, 3, 59)), "2026-01-05T07:03");
}

// An M4A file whose movie header says it was made `unix_seconds` after 1970.
void write_m4a_made_at(const fs::path& path, std::uint64_t unix_seconds) {
    auto bytes = testing::fake_m4a(10);
    const std::string_view type = "mvhd";
    // Finds the box by its type name, so the fixture must contain "mvhd". The offsets below count
    // from the first letter of that name: the version byte is at 4 and, after three flag bytes,
    // the creation time starts at 8.
    const auto at = std::search(bytes.begin(), bytes.end(), type.begin(), type.end()) - bytes.begin();
    // MPEG-4 counts seconds from the start of 1904, which is 24107 days, or 2082844800 seconds,
    // before 1970.
    const std::uint64_t stamp = unix_seconds + 2082844800;
    // Version 1 of the box stores times in 8 bytes, version 0 in 4.
    const bool wide = bytes[static_cast<std::size_t>(at) + 4] == 1;
    const std::size_t width = wide ? 8 : 4;
    // The most significant byte goes first: with 4 bytes the shifts are 24, 16, 8 and 0.
    for (std::size_t i = 0; i < width; ++i) {
        bytes[static_cast<std::size_t>(at) + 8 + i] =
            static_cast<std::uint8_t>(stamp >> (8 * (width - 1 - i)));
    }
    testing::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(FileRecordedAt, TakesAPlausibleMovieHeaderTimeElseTheModificationTime) {
    testing::TempDir dir;
    // The fallback time, well apart from each header time below, so a result shows which source
    // was used.
    const chrono::sys_seconds modified = chrono::sys_days(chrono::year(2023) / 6 / 1) + chrono::hours(8);
    const auto file_time =
        chrono::file_clock::from_sys(chrono::time_point_cast<chrono::system_clock::duration>(modified));
    const auto modified_local = base::local_time_at(modified);

    const auto recorded =
        chrono::sys_days(chrono::year(2025) / 3 / 9) + chrono::hours(14) + chrono::minutes(5);
    const auto in_2025 = static_cast<std::uint64_t>(recorded.time_since_epoch() / chrono::seconds(1));
    // Taken from the clock so that it lies ahead whenever the test runs.
    const auto future = static_cast<std::uint64_t>(
        (chrono::system_clock::now() + chrono::hours(48)).time_since_epoch() / chrono::seconds(1));
    struct Case {
        const char* name;
        std::uint64_t header_seconds;
        base::LocalDateTime expected;
    };
    // Only the 2025 header is believed. The others are well-formed but implausible, among them the
    // very first second of 2001, and give way to the modification time.
    const Case cases[] = {
        {"a header from 2025", in_2025, base::local_time_at(recorded)},
        {"a header from 1990", 631152000, modified_local},
        {"a header on 2001-01-01 00:00:00", 978307200, modified_local},
        {"a header in the future", future, modified_local},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path path = dir / (std::string(test.name) + ".m4a");
        write_m4a_made_at(path, test.header_seconds);
        // Has to follow the write, which would otherwise set the modification time to now.
        fs::last_write_time(path, file_time);
        EXPECT_EQ(file_recorded_at(path), test.expected);
    }

    const fs::path mp3 = dir / "talk.mp3";
    testing::write_file(mp3, "not an MPEG-4 file");
    fs::last_write_time(mp3, file_time);
    EXPECT_EQ(file_recorded_at(mp3), modified_local);

    // A missing file has neither time, so the current time is used. The exact value can't be
    // known, so it is bounded by a clock reading on each side.
    const auto before = base::local_now();
    const auto gone = file_recorded_at(dir / "gone.mp3");
    EXPECT_GE(gone, before);
    EXPECT_LE(gone, base::local_now());
}

}  // namespace
}  // namespace quorvale::library::import
