#pragma once

#include <mutex>
#include <optional>

#include "audio/source.hpp"

namespace quorvale::audio {

// The sink of a capture as its thread shares it with the device callbacks. Closing it drops the sink,
// which ends the output stream early; every later buffer is discarded.
class SinkSlot {
public:
    explicit SinkSlot(SampleSender sink) : sink_(std::move(sink)) {}

    // Never waits: a buffer that finds the channel full or closed, or the slot empty, is dropped whole.
    void deliver(SampleBuffer buffer) {
        std::lock_guard lock(mutex_);
        if (sink_) {
            (void)sink_->try_send(std::move(buffer));  // dropped whole, as above
        }
    }

    void close() {
        std::lock_guard lock(mutex_);
        sink_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<SampleSender> sink_;
};

}  // namespace quorvale::audio
