#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace quorvale::testing {

// How many times longer than on an idle machine a test waits for a condition: QUORVALE_TEST_TIME_FACTOR,
// as the browser tests read it (4 unless set, enough for a loaded two-core machine).
inline double time_factor() {
    const char* value = std::getenv("QUORVALE_TEST_TIME_FACTOR");
    const double factor = value != nullptr ? std::atof(value) : 4.0;
    return factor > 0 ? factor : 4.0;
}

// A limit that holds on an idle machine, scaled by the factor.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(
        static_cast<std::int64_t>(static_cast<double>(limit.count()) * time_factor()));
}

}  // namespace quorvale::testing
