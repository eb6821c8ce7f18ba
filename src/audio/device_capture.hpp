#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <thread>

#include "audio/sample_format.hpp"
#include "audio/source.hpp"
#include "audio/stop_channel.hpp"
#include "platform/audio_devices.hpp"

namespace quorvale::audio {

// Why a device capture did not start.
enum class CaptureStartFailure {
    // The stream could not be built.
    build,
    // The stream could not be started.
    play,
    // The capture thread could not be created, or ended without reporting.
    thread_failed,
};

// The capture thread of a device source: it builds, plays and drops the platform stream, hands mono
// buffers to the sink without ever waiting, ignores glitches and closes the sink on any other stream
// error.
class DeviceCapture {
public:
    DeviceCapture() = default;
    DeviceCapture(DeviceCapture&&) = default;
    DeviceCapture& operator=(DeviceCapture&&) = delete;
    ~DeviceCapture();

    // True while a capture thread is held, also after the stream failed.
    bool running() const { return thread_.joinable(); }

    // Starts the thread and waits until the stream plays or fails to.
    std::expected<void, CaptureStartFailure> start(std::shared_ptr<const platform::AudioDevice> device,
                                                   StreamFormat format, SampleSender sink);
    // Tells the thread to stop and joins it. Does nothing when no thread is held.
    void stop();
    // Tells the thread to stop and lets it end on its own.
    void release();

private:
    std::optional<StopSender> stop_sender_;
    std::jthread thread_;
};

}  // namespace quorvale::audio
