#pragma once

#include <cstdint>
#include <vector>

#include "audio/channel.hpp"
#include "base/error.hpp"
#include "records/enums.hpp"

namespace quorvale::audio {

// Mono 32-bit float samples, full scale ±1.0, at the rate of the source that made them.
using SampleBuffer = std::vector<float>;
using SampleSender = Sender<SampleBuffer>;
using SampleReceiver = Receiver<SampleBuffer>;

// What a recording captures, as the recording status reports it.
using Capture = records::Capture;

// The rate in Hz and the channel count of what a source delivers; the channel count is always 1.
struct SourceRate {
    std::uint32_t rate = 0;
    std::uint16_t channels = 1;

    friend bool operator==(const SourceRate&, const SourceRate&) = default;
};

// A capture source. Once started it pushes mono buffers into the sink until it is stopped or fails;
// it ends its stream by dropping the sink, so the channel closes, for a stop and a failure alike.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    virtual SourceRate sample_rate() const = 0;
    // Takes ownership of the sink, also when it fails.
    virtual base::Status start(SampleSender sink) = 0;
    // Ends the capture and waits for the source's threads. Does nothing when not started.
    virtual void stop() = 0;
    virtual Capture capture() const = 0;
};

}  // namespace quorvale::audio
