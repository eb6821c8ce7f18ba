#pragma once

#include <memory>

#include "platform/audio_devices.hpp"

namespace quorvale::platform::linux_audio {

// The audio device library over the PulseAudio client API, which also serves PipeWire through its
// PulseAudio service: the default source is the input device, the default sink the output device, and
// an input stream on the output device records the sink's monitor. Every query opens a short
// connection of its own, and every stream keeps one for its lifetime.
std::shared_ptr<AudioDeviceLibrary> make_pulse_audio_library();

}  // namespace quorvale::platform::linux_audio
