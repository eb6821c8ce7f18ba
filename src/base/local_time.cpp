/*
 * Converts system clock instants into wall-clock values without a zone and splits those into
 * calendar fields, from which the time stamp text is built.
 */
#include "base/local_time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace quorvale::base {

CalendarFields calendar_fields(LocalDateTime time) {
    // floor rounds toward the past, so a time before 1970 still gets its own day and a time of day
    // that isn't negative.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(time - day));
    return {static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),
            static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count())};
}

LocalDateTime local_now() {
    return local_time_at(std::chrono::system_clock::now());
}

LocalDateTime local_time_at(std::chrono::system_clock::time_point instant) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // Adding the offset to the UTC count gives the local reading: at UTC+2, tm_gmtoff is 7200 and
    // 10:00 becomes 12:00. The sub-second part comes from the instant.
    return LocalDateTime(std::chrono::duration_cast<std::chrono::nanoseconds>(instant.time_since_epoch()) +
                         std::chrono::seconds(local.tm_gmtoff));
}

std::string format_local_timestamp(LocalDateTime time) {
    const CalendarFields f = calendar_fields(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute,
                       f.second);
}

}  // namespace quorvale::base
