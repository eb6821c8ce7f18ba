#pragma once

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_devices.hpp"
#include "platform/linux/pulse_connection.hpp"

namespace quorvale::platform::linux_audio {

// A record stream on one source (for loopback, a sink's monitor), on a connection of its own. It is
// built corked; play uncorks it. Handlers run on the connection's main-loop thread.
class PulseInputStream final : public AudioStream {
public:
    static base::Result<std::unique_ptr<PulseInputStream>> build(const std::string& source_name,
                                                                 const StreamConfig& config,
                                                                 DataHandler on_data, ErrorHandler on_error);

    struct Key {
        explicit Key() = default;
    };
    PulseInputStream(Key, std::unique_ptr<PulseConnection> connection, StreamConfig config,
                     DataHandler on_data, ErrorHandler on_error);
    PulseInputStream(const PulseInputStream&) = delete;
    PulseInputStream& operator=(const PulseInputStream&) = delete;
    ~PulseInputStream() override;

    base::Status play() override;

private:
    static void on_state(pa_stream* stream, void* userdata);
    static void on_read(pa_stream* stream, std::size_t nbytes, void* userdata);
    static void on_overflow(pa_stream* stream, void* userdata);
    static void on_context_state(pa_context* context, void* userdata);

    base::Status connect(const std::string& source_name);
    // Takes a piece the server handed over; hands the samples on once a fragment is there.
    void take(const void* data, std::size_t bytes);
    // Hands on the pieces gathered so far.
    void deliver_gathered();
    void deliver(const void* data, std::size_t bytes);
    void report(StreamErrorKind kind, std::string text);

    std::unique_ptr<PulseConnection> connection_;
    StreamConfig config_;
    DataHandler on_data_;
    ErrorHandler on_error_;
    pa_stream* stream_ = nullptr;
    // Handlers run only once play has begun, and the fatal error is reported once.
    bool delivering_ = false;
    bool failed_ = false;
    // Copies of samples whose buffer is not aligned for their type.
    std::vector<float> aligned_f32_;
    std::vector<std::int16_t> aligned_i16_;
    // The server may hand a fragment over in pieces, each read on its own: the pieces are gathered here
    // and go on together once they make up a fragment, so that the reader of the samples wakes once a
    // fragment, not once a piece.
    std::vector<std::byte> gathered_;
    std::size_t fragment_bytes_ = 0;
};

}  // namespace quorvale::platform::linux_audio
