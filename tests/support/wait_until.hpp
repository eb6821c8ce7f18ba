#pragma once

#include <chrono>
#include <thread>

#include "support/time_limits.hpp"

namespace quorvale::testing {

// Asks until the condition holds, at most for the limit scaled by the time factor; whether it held. The
// condition is asked once more when the limit has passed, so a slow last look still counts.
template <typename Condition, typename Rep, typename Period>
bool wait_until(Condition&& condition, std::chrono::duration<Rep, Period> limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    for (;;) {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (condition()) {
            return true;
        }
        if (late) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
}

}  // namespace quorvale::testing
