#pragma once

#include <memory>

#include "audio/device_capture.hpp"
#include "audio/sample_format.hpp"
#include "audio/source.hpp"
#include "base/error.hpp"
#include "platform/audio_devices.hpp"

namespace quorvale::audio {

// Captures the default input device, converted to float and down-mixed to mono.
class MicSource final : public AudioSource {
public:
    MicSource(std::shared_ptr<const platform::AudioDevice> device, StreamFormat format);
    // Dropping a running source tells its thread to stop and lets it end without waiting for it, unlike
    // the loopback source; stop() waits for it, as every source's does.
    ~MicSource() override = default;

    SourceRate sample_rate() const override { return {format_.rate, 1}; }
    base::Status start(SampleSender sink) override;
    void stop() override { capture_.stop(); }
    Capture capture() const override { return Capture::mic_only; }

    const StreamFormat& format() const { return format_; }

private:
    std::shared_ptr<const platform::AudioDevice> device_;
    StreamFormat format_;
    DeviceCapture capture_;
};

// The default input device with its stream format chosen; nothing is opened yet.
base::Result<std::unique_ptr<MicSource>> open_default_input(platform::AudioDeviceLibrary& library);

}  // namespace quorvale::audio
