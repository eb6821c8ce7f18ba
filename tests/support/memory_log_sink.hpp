#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/redaction.hpp"

namespace quorvale::testing {

// Collects everything written to a log; share the state to read it after the sink moved into a Redactor.
class MemoryLogSink final : public base::LogSink {
public:
    struct State {
        std::mutex mutex;
        std::string text;
        int writes = 0;
    };

    explicit MemoryLogSink(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void write(std::string_view bytes) override {
        const std::lock_guard lock(state_->mutex);
        state_->text.append(bytes);
        ++state_->writes;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorvale::testing
