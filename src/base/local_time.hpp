#pragma once

#include <chrono>
#include <string>

namespace quorvale::base {

// A calendar date and time of day in local time, to the nanosecond, without a zone.
using LocalDateTime = std::chrono::local_time<std::chrono::nanoseconds>;

struct CalendarFields {
    int year;
    unsigned month;  // 1 to 12
    unsigned day;    // 1 to 31
    int hour;
    int minute;
    int second;
};

CalendarFields calendar_fields(LocalDateTime time);

// The wall-clock time now in the local time zone (TZ, else the system's).
LocalDateTime local_now();

// The wall-clock time of an instant in the local time zone, with the offset in force at that instant.
LocalDateTime local_time_at(std::chrono::system_clock::time_point instant);

// "%Y-%m-%dT%H:%M:%S": the form of time stamps in the library's JSON files.
std::string format_local_timestamp(LocalDateTime time);

}  // namespace quorvale::base
