/*
 * Splits a local date and time into calendar fields and prints them as a zero-padded timestamp
 * without a zone offset, such as 2024-03-05T07:08:09.
 */
#include "app/local_time.hpp"

#include <fmt/format.h>

namespace quorvale::app {

CalendarFields calendar_fields(LocalDateTime time) {
    // Floor rounds towards the past, so one second before 1970 gives 1969-12-31 and 23:59:59, not
    // a negative clock time.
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

std::string format_local_timestamp(LocalDateTime time) {
    const CalendarFields f = calendar_fields(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute,
                       f.second);
}

}  // namespace quorvale::app
