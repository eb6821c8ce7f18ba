#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/blocking_pool.hpp"

namespace quorvale::testing {

// Runs each task at once on the caller's thread.
class InlineBlockingPool final : public app::BlockingPool {
public:
    void spawn(std::function<void()> task) override { task(); }
};

// Runs each task on a thread of its own; join() waits for all of them (also run on destruction).
class ThreadBlockingPool final : public app::BlockingPool {
public:
    ~ThreadBlockingPool() override { join(); }

    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(task));
    }

    void join() {
        std::vector<std::jthread> running;
        {
            std::lock_guard lock(mutex_);
            running.swap(threads_);
        }
        running.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

}  // namespace quorvale::testing
