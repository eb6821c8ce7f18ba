#pragma once

#include <functional>

namespace quorvale::app {

// The workers that run the blocking work handed off by the main thread and by commands (settings
// saves, recording stops, onboarding, quitting). Any thread may hand work over; spawn never waits for it.
class BlockingPool {
public:
    virtual ~BlockingPool() = default;
    virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace quorvale::app
