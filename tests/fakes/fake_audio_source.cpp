/*
 * Lets a test play the audio device behind a source. Starting the source moves its sink into the
 * shared control object, and push then feeds that sink until stop or end drops it. One mutex
 * guards the sink, the counters and the scripted error, so test and source may use different
 * threads.
 */
#include "fakes/fake_audio_source.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace quorvale::testing {

bool FakeSourceControl::push(audio::SampleBuffer buffer) {
    std::lock_guard lock(mutex_);
    return sink_ && sink_->try_send(std::move(buffer)).has_value();
}

void FakeSourceControl::end() {
    std::lock_guard lock(mutex_);
    sink_.reset();
}

int FakeSourceControl::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

int FakeSourceControl::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

bool FakeSourceControl::has_sink() const {
    std::lock_guard lock(mutex_);
    return sink_.has_value();
}

void FakeSourceControl::fail_start_with(base::AppError error) {
    std::lock_guard lock(mutex_);
    start_error_ = std::move(error);
}

FakeAudioSource::FakeAudioSource(std::uint32_t rate, std::string name,
                                 std::shared_ptr<std::vector<std::string>> events)
    : rate_(rate), name_(std::move(name)), events_(std::move(events)) {}

base::Status FakeAudioSource::start(audio::SampleSender sink) {
    if (events_) {
        events_->push_back(name_ + " start");
    }
    std::lock_guard lock(control_->mutex_);
    // Counted before the scripted error is looked at, so a failed start counts too. The error
    // stays set and fails later starts as well.
    ++control_->starts_;
    if (control_->start_error_) {
        return std::unexpected(*control_->start_error_);
    }
    control_->sink_ = std::move(sink);
    return {};
}

void FakeAudioSource::stop() {
    if (events_) {
        events_->push_back(name_ + " stop");
    }
    std::lock_guard lock(control_->mutex_);
    ++control_->stops_;
    control_->sink_.reset();
}

void push_all(FakeSourceControl& control, std::span<const float> samples, std::size_t buffer,
              const std::function<bool()>& give_up) {
    // 1000 samples with a buffer of 480 go out as 480, 480 and 40. The buffer size must be above
    // zero, or the position never advances.
    for (std::size_t at = 0; at < samples.size(); at += buffer) {
        const auto part = samples.subspan(at, std::min(buffer, samples.size() - at));
        // A push also fails while there is no sink, so before start this retries until give_up
        // says to stop.
        while (!control.push(audio::SampleBuffer(part.begin(), part.end()))) {
            if (give_up()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace quorvale::testing
