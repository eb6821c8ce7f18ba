#pragma once

#include <memory>
#include <mutex>

#include "app/startup_steps.hpp"

namespace quorvale::testing {

// Hands a test the running program's handle during set-up, in the place of the start-at-login step.
class HandleProbe final : public app::LoginItemStep {
public:
    void build(const platform::ShellHandle& app) override {
        std::lock_guard lock(mutex_);
        handle_ = app;
    }
    platform::ShellHandle get() {
        std::lock_guard lock(mutex_);
        return handle_.lock();
    }

private:
    std::mutex mutex_;
    std::weak_ptr<platform::Shell> handle_;
};

}  // namespace quorvale::testing
