#pragma once

#include <utility>

#include "audio/channel.hpp"

namespace quorvale::audio {

// The message of a stop channel; it carries nothing.
struct StopSignal {};

// A channel of capacity 1 that tells a capture or level-meter thread to stop: a message on it, or the
// drop of its sender.
using StopSender = Sender<StopSignal>;
using StopReceiver = Receiver<StopSignal>;

inline std::pair<StopSender, StopReceiver> make_stop_channel() {
    return make_channel<StopSignal>(1);
}

}  // namespace quorvale::audio
