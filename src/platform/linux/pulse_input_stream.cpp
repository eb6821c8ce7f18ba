/*
 * Records from one source and hands the samples to a data handler about a fragment at a time.
 * build opens a connection and connects a corked stream on it, and play uncorks it. From then on
 * on_read takes pieces from the server on the loop's thread, take gathers them, and deliver passes
 * them on as typed samples, while errors go through report. The flags and the gathered bytes are
 * guarded by the main loop's lock, which callbacks run under and which play and the destructor
 * take; handlers are called with it held.
 */
#include "platform/linux/pulse_input_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/failure.hpp"
#include "platform/linux/pulse_formats.hpp"

namespace quorvale::platform::linux_audio {
namespace {

// How much the server hands over at a time. Every fragment wakes this stream's thread, the mixer and the
// encoder once, so it is as long as it can be while each level reading (every 83 ms) still sees about two
// fragments of each input, never none.
constexpr pa_usec_t kFragment = 40 * PA_USEC_PER_MSEC;

struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

// Lives on the stack of play, so the operation must be finished or cancelled before play returns.
struct CorkResult {
    explicit CorkResult(PulseConnection* connection) : connection(connection) {}

    PulseConnection* connection;
    bool done = false;
    bool success = false;
};

void on_cork(pa_stream*, int success, void* userdata) {
    auto* result = static_cast<CorkResult*>(userdata);
    result->done = true;
    result->success = success != 0;
    result->connection->signal();
}

// Views the bytes in place when they are aligned for T, else copies them into aligned. The span
// lasts only as long as the server's buffer or until the vector is used again. A partial sample at
// the end is left out: 10 bytes of float give 2 samples.
template <typename T>
std::span<const T> samples_at(const void* data, std::size_t bytes, std::vector<T>& aligned) {
    const std::size_t count = bytes / sizeof(T);
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0) {
        return {static_cast<const T*>(data), count};
    }
    aligned.resize(count);
    std::memcpy(aligned.data(), data, count * sizeof(T));
    return aligned;
}

}  // namespace

base::Result<std::unique_ptr<PulseInputStream>> PulseInputStream::build(const std::string& source_name,
                                                                        const StreamConfig& config,
                                                                        DataHandler on_data,
                                                                        ErrorHandler on_error) {
    auto connection = TRY(PulseConnection::open("Quorvale capture"));
    auto stream = std::make_unique<PulseInputStream>(Key{}, std::move(connection), config, std::move(on_data),
                                                     std::move(on_error));
    // On failure the stream is destroyed here, and its destructor clears away whatever connect had
    // set up.
    TRY(stream->connect(source_name));
    return stream;
}

PulseInputStream::PulseInputStream(Key, std::unique_ptr<PulseConnection> connection, StreamConfig config,
                                   DataHandler on_data, ErrorHandler on_error)
    : connection_(std::move(connection)),
      config_(config),
      on_data_(std::move(on_data)),
      on_error_(std::move(on_error)) {}

base::Status PulseInputStream::connect(const std::string& source_name) {
    std::optional<pa_sample_format_t> format = server_format_of(config_.format);
    pa_sample_spec spec{};
    if (format) {
        spec.format = *format;
        spec.rate = config_.rate;
        spec.channels = static_cast<std::uint8_t>(config_.channels);
    }
    // The channel count is checked in its full width, since the cast above keeps 8 bits: 257
    // channels would turn into 1 and pass as a valid spec.
    if (!format || config_.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
        return base::fail(base::io_error("the sound server cannot record in this format"));
    }

    PulseConnection::Lock lock(*connection_);
    stream_ = pa_stream_new(connection_->context(), "Recording", &spec, nullptr);
    if (stream_ == nullptr) {
        return base::fail(base::io_error(connection_->error_text()));
    }
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_stream_set_overflow_callback(stream_, on_overflow, this);
    // Takes the place of the connection's own state callback, so on_context_state must signal as
    // that one did, or waits would notice a lost connection only at their timeout.
    pa_context_set_state_callback(connection_->context(), on_context_state, this);

    pa_buffer_attr attr{};
    // The largest value leaves a field to the server. Only fragsize is chosen here; tlength,
    // prebuf and minreq concern playback.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // At 48000 Hz in stereo float, 40 ms are 1920 frames of 8 bytes, or 15360 bytes.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
    // Corked, the stream captures nothing until play; the latency flag lets the server set the
    // source up to suit fragsize.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, source_name.c_str(), &attr, flags) < 0) {
        return base::fail(base::io_error(connection_->error_text()));
    }
    pa_stream* stream = stream_;
    // The failed states end the wait too, so that a refusal is known at once and not after the
    // timeout; the state is then read again to tell which it was.
    const bool ready = connection_->wait(
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        },
        PulseConnection::kTimeout);
    if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return base::fail(
            base::io_error(ready ? connection_->error_text() : "the sound server did not answer"));
    }
    // The fragment the server settled on; pieces are gathered up to it, never beyond what was asked.
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
    fragment_bytes_ =
        std::min<std::size_t>(granted != nullptr ? granted->fragsize : attr.fragsize, attr.fragsize);
    gathered_.reserve(fragment_bytes_);
    return {};
}

// With no stream there is nothing to undo but the connection, whose own callback is then still in
// place.
PulseInputStream::~PulseInputStream() {
    if (stream_ != nullptr) {
        PulseConnection::Lock lock(*connection_);
        // The last pieces, short of a fragment, belong to the recording too.
        deliver_gathered();
        delivering_ = false;
        // The callbacks hold a bare pointer to this object, so they are removed before
        // disconnecting changes the stream's state.
        pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    // The connection goes next; its main loop stops, so no handler runs after this.
    connection_.reset();
}

base::Status PulseInputStream::play() {
    PulseConnection::Lock lock(*connection_);
    // Set before uncorking, since samples may arrive before the server's confirmation does and
    // deliver would drop them.
    delivering_ = true;
    CorkResult result(connection_.get());
    std::unique_ptr<pa_operation, OperationUnref> operation(pa_stream_cork(stream_, 0, on_cork, &result));
    if (!operation) {
        delivering_ = false;
        return base::fail(base::io_error(connection_->error_text()));
    }
    if (!connection_->wait([&result] { return result.done; }, PulseConnection::kTimeout) || !result.success) {
        // Keeps on_cork from writing to result once this function has returned.
        pa_operation_cancel(operation.get());
        delivering_ = false;
        return base::fail(base::io_error("the sound server did not start the stream"));
    }
    return {};
}

// A failure while connecting is not reported, as delivering_ is still false; the signal lets
// connect see it and return the error.
void PulseInputStream::on_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        const int error = pa_context_errno(self->connection_->context());
        self->report(error == PA_ERR_NOENTITY || error == PA_ERR_KILLED ? StreamErrorKind::device_lost
                                                                        : StreamErrorKind::failed,
                     pa_strerror(error));
    }
    self->connection_->signal();
}

// Losing the connection can end the stream as well and so reach report twice; failed_ lets only
// the first through.
void PulseInputStream::on_context_state(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        self->report(StreamErrorKind::failed, pa_strerror(pa_context_errno(context)));
    }
    self->connection_->signal();
}

void PulseInputStream::on_overflow(pa_stream*, void* userdata) {
    static_cast<PulseInputStream*>(userdata)->report(StreamErrorKind::glitch, "overflow");
}

void PulseInputStream::on_read(pa_stream* stream, std::size_t readable, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    // Takes what the callback says is readable rather than asking again after each fragment: every call
    // into the library checks for a fork with a system call. Whatever arrives meanwhile calls back anew.
    while (readable > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes mean that the buffer is empty, and there is nothing to drop.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        if (data == nullptr) {
            // The samples before the hole go out first, so that they are not joined to those after
            // it and the glitch is reported in its place.
            self->deliver_gathered();
            self->report(StreamErrorKind::glitch, "hole in the captured data");
        } else {
            self->take(data, bytes);
        }
        // Peeking does not consume, so holes must be dropped too. The data is invalid afterwards,
        // hence only after take has used or copied it.
        pa_stream_drop(stream);
        // A piece may be longer than what is left to read; the minimum stops the unsigned count at
        // 0 instead of letting it wrap.
        readable -= std::min(readable, bytes);
    }
}

// A full fragment goes on without a copy, but only when nothing is waiting, or it would overtake
// earlier samples. Gathered pieces are not split at the limit: with 15360 bytes to a fragment, two
// pieces of 8192 go on together as 16384.
void PulseInputStream::take(const void* data, std::size_t bytes) {
    if (gathered_.empty() && bytes >= fragment_bytes_) {
        deliver(data, bytes);
        return;
    }
    const auto* piece = static_cast<const std::byte*>(data);
    gathered_.insert(gathered_.end(), piece, piece + bytes);
    if (gathered_.size() >= fragment_bytes_) {
        deliver_gathered();
    }
}

void PulseInputStream::deliver_gathered() {
    if (gathered_.empty()) {
        return;
    }
    deliver(gathered_.data(), gathered_.size());
    // Keeps the capacity, so gathering seldom allocates. The bytes go even if deliver dropped
    // them, so none from before play turn up later.
    gathered_.clear();
}

void PulseInputStream::deliver(const void* data, std::size_t bytes) {
    if (!delivering_ || failed_ || !on_data_) {
        return;
    }
    // connect has turned away all formats but i16 and f32, so the other branch is float.
    if (config_.format == DeviceSampleFormat::i16) {
        on_data_(SampleData(samples_at(data, bytes, aligned_i16_)));
    } else {
        on_data_(SampleData(samples_at(data, bytes, aligned_f32_)));
    }
}

// A glitch may be reported again and again and recording goes on. Any other kind sets failed_,
// which silences both handlers from then on.
void PulseInputStream::report(StreamErrorKind kind, std::string text) {
    if (!delivering_ || failed_ || !on_error_) {
        return;
    }
    if (kind != StreamErrorKind::glitch) {
        failed_ = true;
    }
    on_error_(StreamError{kind, std::move(text)});
}

}  // namespace quorvale::platform::linux_audio
