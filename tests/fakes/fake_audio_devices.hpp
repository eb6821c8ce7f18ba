#pragma once

// A scripted audio device library: tests set what the devices report and drive the built streams by
// hand, delivering sample buffers and stream errors from their own threads as the real library would
// from its callback threads.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_devices.hpp"

namespace quorvale::testing {

// One stream the fake built. Handlers run only between play and destruction, never after it.
class FakeStream {
public:
    FakeStream(platform::StreamConfig config, platform::DataHandler on_data, platform::ErrorHandler on_error);

    const platform::StreamConfig& config() const { return config_; }

    // Runs the data handler on the calling thread; false (nothing delivered) unless the stream plays.
    bool deliver(const platform::SampleData& data);
    bool deliver(const std::vector<float>& samples) {
        return deliver(platform::SampleData(std::span(samples)));
    }
    bool deliver(const std::vector<std::int16_t>& samples) {
        return deliver(platform::SampleData(std::span(samples)));
    }
    bool deliver(const std::vector<std::uint16_t>& samples) {
        return deliver(platform::SampleData(std::span(samples)));
    }
    // Runs the error handler on the calling thread; false unless the stream plays.
    bool report(platform::StreamErrorKind kind);

    bool playing() const;
    bool destroyed() const;
    // Waits up to `timeout` for the stream to be destroyed.
    bool wait_destroyed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Called by the fake's stream object.
    void mark_playing();
    void mark_destroyed();

private:
    platform::StreamConfig config_;
    platform::DataHandler on_data_;
    platform::ErrorHandler on_error_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool playing_ = false;
    bool destroyed_ = false;
};

class FakeAudioDevice : public platform::AudioDevice {
public:
    // Offers mono float input at 48000 Hz, and stereo float output at 48000 Hz.
    explicit FakeAudioDevice(std::string name = "fake device");

    // What the device reports; set before use.
    base::Result<std::vector<platform::InputConfigRange>> input_configs;
    base::Result<platform::DeviceConfig> output_config;
    bool fail_build = false;
    bool fail_play = false;
    // Building a stream throws, as a failure the library did not foresee would.
    bool throw_on_build = false;

    std::string name() const override { return name_; }
    base::Result<std::vector<platform::InputConfigRange>> supported_input_configs() const override {
        return input_configs;
    }
    base::Result<platform::DeviceConfig> default_output_config() const override { return output_config; }
    base::Result<std::unique_ptr<platform::AudioStream>> build_input_stream(
        const platform::StreamConfig& config, platform::DataHandler on_data,
        platform::ErrorHandler on_error) const override;

    // The streams built so far, in order.
    std::vector<std::shared_ptr<FakeStream>> streams() const;
    std::shared_ptr<FakeStream> last_stream() const;

private:
    std::string name_;
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<FakeStream>> streams_;
};

class FakeAudioLibrary : public platform::AudioDeviceLibrary {
public:
    // Null means the system has no such device.
    std::shared_ptr<FakeAudioDevice> input = std::make_shared<FakeAudioDevice>("fake input");
    std::shared_ptr<FakeAudioDevice> output = std::make_shared<FakeAudioDevice>("fake output");

    base::Result<std::shared_ptr<platform::AudioDevice>> default_input_device() override;
    base::Result<std::shared_ptr<platform::AudioDevice>> default_output_device() override;
};

}  // namespace quorvale::testing
