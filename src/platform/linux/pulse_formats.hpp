#pragma once

#include <pulse/sample.h>

#include <optional>

#include "platform/audio_devices.hpp"

namespace quorvale::platform::linux_audio {

// The library's name for a server sample format in native byte order; none for the others.
std::optional<DeviceSampleFormat> device_format_of(pa_sample_format_t format);

// The format a device is offered in: its own when that is float or signed 16-bit, else float, which
// the server converts to without loss that matters here.
DeviceSampleFormat offered_format_of(pa_sample_format_t format);

// The server's format for a stream of float or signed 16-bit samples; none for any other.
std::optional<pa_sample_format_t> server_format_of(DeviceSampleFormat format);

}  // namespace quorvale::platform::linux_audio
