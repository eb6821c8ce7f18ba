#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace quorvale::audio {

// Samples received and not yet mixed, oldest first, back to back in one buffer: new samples are appended
// where they are made, the mixer reads them in place, and the front it has taken is let go of by moving a
// start index. What is left behind the start is dropped before the next append, which then moves only the
// few samples still pending. Not shared: one thread at a time.
class PendingSamples {
public:
    std::size_t size() const { return samples_.size() - start_; }
    bool empty() const { return size() == 0; }
    float front() const { return samples_[start_]; }
    float back() const { return samples_.back(); }
    std::span<const float> samples() const { return std::span(samples_).subspan(start_); }

    // The buffer to append new samples to, with only the pending ones in it.
    std::vector<float>& for_appending() {
        if (start_ > 0) {
            samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        return samples_;
    }

    // Room for `count` samples, so that appending up to that many never moves them.
    void reserve(std::size_t count) { samples_.reserve(count); }

    // Lets go of the oldest `count` samples (all of them, if fewer are pending).
    void drop_front(std::size_t count) {
        start_ += std::min(count, size());
        if (start_ == samples_.size()) {
            samples_.clear();
            start_ = 0;
        }
    }

private:
    std::vector<float> samples_;
    std::size_t start_ = 0;
};

}  // namespace quorvale::audio
