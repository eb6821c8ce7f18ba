#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/startup_steps.hpp"

namespace quorvale::testing {

// Hands a test the running program's handle during set-up, in the place of the start-at-login step.
// Threading: the program's set-up calls build on the main thread; any thread may get or wait.
class HandleProbe final : public app::LoginItemStep {
public:
    void build(const platform::ShellHandle& app) override {
        {
            std::lock_guard lock(mutex_);
            handle_ = app;
            built_ = true;
        }
        changed_.notify_all();
    }
    platform::ShellHandle get() {
        std::lock_guard lock(mutex_);
        return handle_.lock();
    }
    // The handle once set-up has come this far, or none when it did not within the limit (a program that
    // failed to start never does).
    platform::ShellHandle wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return built_; });
        return handle_.lock();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool built_ = false;
    std::weak_ptr<platform::Shell> handle_;
};

}  // namespace quorvale::testing
