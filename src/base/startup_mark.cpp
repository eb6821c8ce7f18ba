/*
 * Reports a named monotonic time on standard error if the environment variable exists, even when
 * set to "0".
 */
#include "base/startup_mark.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quorvale::base {

void startup_mark(std::string_view name) {
    if (std::getenv("QUORVALE_STARTUP_MARKS") == nullptr) {
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    // The precision bounds the print, as a string_view needs no terminating null.
    std::fprintf(stderr, "quorvale-startup-mark %.*s %lld\n", static_cast<int>(name.size()), name.data(),
                 nanoseconds);
}

}  // namespace quorvale::base
