#pragma once

// The audio device library: default input and output devices, their configurations, and input streams
// (on an output device: a loopback capture of what it plays). Streams call their handlers on threads of
// the library's own.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace quorvale::platform {

enum class DeviceSampleFormat { f32, i16, u16, i8, u8, i24, i32, u32, f64 };

// One range of input configurations a device supports.
struct InputConfigRange {
    std::uint16_t channels = 0;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    DeviceSampleFormat format = DeviceSampleFormat::f32;

    friend bool operator==(const InputConfigRange&, const InputConfigRange&) = default;
};

// A device's default configuration.
struct DeviceConfig {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    DeviceSampleFormat format = DeviceSampleFormat::f32;

    friend bool operator==(const DeviceConfig&, const DeviceConfig&) = default;
};

// The configuration of a stream to build; the buffer size is the library's default.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    DeviceSampleFormat format = DeviceSampleFormat::f32;
};

// Interleaved samples of one callback, in the stream's format (only the three formats streams are built
// with).
using SampleData =
    std::variant<std::span<const float>, std::span<const std::int16_t>, std::span<const std::uint16_t>>;

enum class StreamErrorKind {
    // Data was lost (an overflow, a hole in the captured data); the stream goes on.
    glitch,
    // The device went away.
    device_lost,
    // Any other failure of the stream or of the connection behind it.
    failed,
};

struct StreamError {
    StreamErrorKind kind = StreamErrorKind::failed;
    std::string text;
};

using DataHandler = std::function<void(const SampleData&)>;
using ErrorHandler = std::function<void(const StreamError&)>;

// A built stream. It captures once played; destroying it stops the capture, after which no handler
// runs any more.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual base::Status play() = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    virtual std::string name() const = 0;
    virtual base::Result<std::vector<InputConfigRange>> supported_input_configs() const = 0;
    virtual base::Result<DeviceConfig> default_output_config() const = 0;
    // An input stream; on an output device, the loopback capture of what it plays.
    virtual base::Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config,
                                                                          DataHandler on_data,
                                                                          ErrorHandler on_error) const = 0;
};

class AudioDeviceLibrary {
public:
    virtual ~AudioDeviceLibrary() = default;

    // The system's default input device; an error when there is none.
    virtual base::Result<std::shared_ptr<AudioDevice>> default_input_device() = 0;
    // The system's default output device; an error when there is none.
    virtual base::Result<std::shared_ptr<AudioDevice>> default_output_device() = 0;
};

}  // namespace quorvale::platform
