#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

namespace quorvale::testing {

// The factor every time limit of the tests is multiplied by: QUORVALE_TEST_TIME_FACTOR, or 4 when unset,
// which holds on a loaded two-core machine. Limits are written as an idle machine needs them.
inline double time_factor() {
    const char* text = std::getenv("QUORVALE_TEST_TIME_FACTOR");
    if (text == nullptr) {
        return 4;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : 4;
}

// The limit, scaled by the time factor.
template <typename Rep, typename Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit) {
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
        std::chrono::duration<double, std::milli>(limit).count() * time_factor()));
}

}  // namespace quorvale::testing
