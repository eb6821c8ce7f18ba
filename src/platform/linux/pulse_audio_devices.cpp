/*
 * Offers the PulseAudio server's default source and default sink as audio devices. The library
 * asks the server for the current defaults and keeps only their names in a device. A device looks
 * its format up again at each question, over a connection of its own. A sink is recorded through
 * its monitor source, which carries what the sink plays, so both roles end in the same input
 * stream.
 */
#include "platform/linux/pulse_audio_devices.hpp"

#include "base/failure.hpp"
#include "platform/linux/pulse_connection.hpp"
#include "platform/linux/pulse_formats.hpp"
#include "platform/linux/pulse_input_stream.hpp"

namespace quorvale::platform::linux_audio {
namespace {

constexpr const char* kClientName = "Quorvale";

base::Result<PulseDeviceInfo> query_source(const std::string& name) {
    auto connection = TRY(PulseConnection::open(kClientName));
    return connection->source_info(name);
}

base::Result<PulseDeviceInfo> query_sink(const std::string& name) {
    auto connection = TRY(PulseConnection::open(kClientName));
    return connection->sink_info(name);
}

// A source (input) or a sink (output) of the server, by the name it had when it was looked up.
class PulseDevice final : public AudioDevice {
public:
    enum class Role { source, sink };

    PulseDevice(Role role, std::string name, std::string monitor_source)
        : role_(role), name_(std::move(name)), monitor_source_(std::move(monitor_source)) {}

    std::string name() const override { return name_; }

    base::Result<std::vector<InputConfigRange>> supported_input_configs() const override {
        // The monitor is asked for a sink, not the sink itself, as the monitor is what
        // `build_input_stream` records from.
        auto info = TRY(role_ == Role::source ? query_source(name_) : query_source(monitor_source_));
        const pa_sample_spec& spec = info.spec;
        // One range whose lowest and highest rate are the same: a source running at 48000 Hz with
        // 2 channels offers 2 channels from 48000 to 48000.
        return std::vector<InputConfigRange>{
            {spec.channels, spec.rate, spec.rate, offered_format_of(spec.format)}};
    }

    base::Result<DeviceConfig> default_output_config() const override {
        // Refused before any connection is opened, as `name_` is then a source and not a sink.
        if (role_ != Role::sink) {
            return base::fail(base::io_error("not an output device"));
        }
        auto info = TRY(query_sink(name_));
        const pa_sample_spec& spec = info.spec;
        return DeviceConfig{spec.channels, spec.rate, offered_format_of(spec.format)};
    }

    base::Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config,
                                                                  DataHandler on_data,
                                                                  ErrorHandler on_error) const override {
        const std::string& source = role_ == Role::source ? name_ : monitor_source_;
        auto stream = TRY(PulseInputStream::build(source, config, std::move(on_data), std::move(on_error)));
        return std::unique_ptr<AudioStream>(std::move(stream));
    }

private:
    Role role_;
    std::string name_;
    std::string monitor_source_;
};

class PulseAudioLibrary final : public AudioDeviceLibrary {
public:
    base::Result<std::shared_ptr<AudioDevice>> default_input_device() override {
        auto connection = TRY(PulseConnection::open(kClientName));
        auto server = TRY(connection->server_info());
        // An empty name means the server has no default, so there is nothing to look up.
        if (server.default_source.empty()) {
            return base::fail(base::io_error("no default source"));
        }
        auto source = TRY(connection->source_info(server.default_source));
        // The name is fixed here: if the default changes later, this device stays with the old
        // source until a new one is requested. The monitor name stays empty, as the source role
        // does not read it.
        return std::make_shared<PulseDevice>(PulseDevice::Role::source, source.name, std::string());
    }

    base::Result<std::shared_ptr<AudioDevice>> default_output_device() override {
        auto connection = TRY(PulseConnection::open(kClientName));
        auto server = TRY(connection->server_info());
        if (server.default_sink.empty()) {
            return base::fail(base::io_error("no default sink"));
        }
        auto sink = TRY(connection->sink_info(server.default_sink));
        // Without a monitor there would be no source name to record this sink from, so it fails
        // here rather than when the stream is built.
        if (sink.monitor_source.empty()) {
            return base::fail(base::io_error("the default sink has no monitor"));
        }
        return std::make_shared<PulseDevice>(PulseDevice::Role::sink, sink.name, sink.monitor_source);
    }
};

}  // namespace

std::shared_ptr<AudioDeviceLibrary> make_pulse_audio_library() {
    return std::make_shared<PulseAudioLibrary>();
}

}  // namespace quorvale::platform::linux_audio
