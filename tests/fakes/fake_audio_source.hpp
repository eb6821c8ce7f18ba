#pragma once

// An AudioSource driven by the test: it keeps the sink it is started with, and the test pushes buffers
// into it, ends its stream, or makes its start fail, through a control handle that outlives the source.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/source.hpp"

namespace quorvale::testing {

class FakeSourceControl {
public:
    // Hands a buffer over without waiting, as a device callback does; false when it was dropped.
    bool push(audio::SampleBuffer buffer);
    // Ends the stream on its own, as a failing device does.
    void end();

    int starts() const;
    int stops() const;
    bool has_sink() const;

    // Set before start to make it fail.
    void fail_start_with(base::AppError error);

private:
    friend class FakeAudioSource;

    mutable std::mutex mutex_;
    std::optional<audio::SampleSender> sink_;
    std::optional<base::AppError> start_error_;
    int starts_ = 0;
    int stops_ = 0;
};

class FakeAudioSource : public audio::AudioSource {
public:
    // `events`, when given, collects "<name> start" and "<name> stop" in the order they happen.
    FakeAudioSource(std::uint32_t rate, std::string name = "source",
                    std::shared_ptr<std::vector<std::string>> events = nullptr);

    const std::shared_ptr<FakeSourceControl>& control() const { return control_; }

    audio::SourceRate sample_rate() const override { return {rate_, 1}; }
    base::Status start(audio::SampleSender sink) override;
    void stop() override;
    audio::Capture capture() const override { return audio::Capture::mic_only; }

private:
    std::uint32_t rate_;
    std::string name_;
    std::shared_ptr<std::vector<std::string>> events_;
    std::shared_ptr<FakeSourceControl> control_ = std::make_shared<FakeSourceControl>();
};

// Hands the samples over in device-sized buffers, waiting whenever the channel is full, until `give_up`
// says the channel will take no more.
void push_all(
    FakeSourceControl& control, std::span<const float> samples, std::size_t buffer = 480,
    const std::function<bool()>& give_up = [] { return false; });

}  // namespace quorvale::testing
