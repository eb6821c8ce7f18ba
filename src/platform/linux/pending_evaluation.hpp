#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "base/error.hpp"

namespace quorvale::platform {

// The answer of a script run in a page, awaited by the thread that asked for it.
//
// Threading: finish may be called from any thread, first call wins; wait blocks another thread until
// then; done may be asked from any thread. One mutex guards the answer.
class PendingEvaluation {
public:
    explicit PendingEvaluation(base::Result<std::string> unanswered) : answer_(std::move(unanswered)) {}

    void finish(base::Result<std::string> answer) {
        {
            std::lock_guard lock(mutex_);
            if (done_) {
                return;
            }
            answer_ = std::move(answer);
            done_ = true;
        }
        finished_.notify_all();
    }

    bool done() {
        std::lock_guard lock(mutex_);
        return done_;
    }

    base::Result<std::string> wait() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return done_; });
        return answer_;
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    base::Result<std::string> answer_;
};

}  // namespace quorvale::platform
