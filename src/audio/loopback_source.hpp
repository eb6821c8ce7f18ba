#pragma once

#include <expected>
#include <memory>

#include "audio/capture_error.hpp"
#include "audio/device_capture.hpp"
#include "audio/sample_format.hpp"
#include "audio/source.hpp"
#include "base/error.hpp"
#include "platform/audio_devices.hpp"

namespace quorvale::audio {

// Captures what the default output device plays, in its default format, down-mixed to mono.
class LoopbackSource final : public AudioSource {
public:
    LoopbackSource(std::shared_ptr<const platform::AudioDevice> device, StreamFormat format);
    // Dropping a running source stops it and waits for its thread, unlike the microphone source, so that a
    // dropped loopback source never leaves its thread running.
    ~LoopbackSource() override;

    SourceRate sample_rate() const override { return {format_.rate, 1}; }
    // Fails with the user-facing system-audio error, or MicUnavailable "source already started".
    base::Status start(SampleSender sink) override;
    void stop() override { capture_.stop(); }
    Capture capture() const override { return Capture::mic_only; }

    const StreamFormat& format() const { return format_; }

private:
    std::shared_ptr<const platform::AudioDevice> device_;
    StreamFormat format_;
    DeviceCapture capture_;
};

// The default output device in its default configuration, checked; nothing is opened yet.
std::expected<std::unique_ptr<LoopbackSource>, CaptureError> default_output_config(
    platform::AudioDeviceLibrary& library);

}  // namespace quorvale::audio
