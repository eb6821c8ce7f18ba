/*
 * Runs a platform input stream on a thread of its own, which builds, plays and drops it. start()
 * hands that thread the sink and two channels, then blocks until the ready channel brings a result
 * or closes. After a success the thread sleeps on the stop channel while the stream's callbacks
 * feed the sink through a shared slot.
 */
#include "audio/device_capture.hpp"

#include <system_error>
#include <utility>

#include "audio/sink_slot.hpp"
#include "base/failure.hpp"

namespace quorvale::audio {
namespace {

using ReadyMessage = std::expected<void, CaptureStartFailure>;

void run_capture(std::shared_ptr<const platform::AudioDevice> device, StreamFormat format, SampleSender sink,
                 Sender<ReadyMessage>& ready, StopReceiver& stop) {
    // Shared by both callbacks and this function, so the slot lives until the last of them lets
    // go.
    auto slot = std::make_shared<SinkSlot>(std::move(sink));
    const std::uint16_t channels = format.channels;
    platform::StreamConfig config{format.channels, format.rate, device_format_of(format.kind)};
    auto stream = device->build_input_stream(
        config,
        [slot, channels](const platform::SampleData& data) { slot->deliver(to_mono_buffer(data, channels)); },
        [slot](const platform::StreamError& error) {
            // Only the slot closes here: the thread still waits in stop.recv(), so running() holds
            // until stop() or release().
            if (error.kind != platform::StreamErrorKind::glitch) {
                slot->close();
            }
        });
    if (!stream) {
        ready.send(base::fail(CaptureStartFailure::build));
        return;
    }
    if (!(*stream)->play()) {
        stream->reset();
        ready.send(base::fail(CaptureStartFailure::play));
        return;
    }
    ready.send(ReadyMessage{});
    ready.reset();

    (void)stop.recv();  // a closed channel is a stop too
    stream->reset();
    slot->close();
}

// Takes no std::stop_token, so std::jthread's own stop request has no effect; the stop channel
// alone ends the wait.
void capture_thread(std::shared_ptr<const platform::AudioDevice> device, StreamFormat format,
                    SampleSender sink, Sender<ReadyMessage> ready, StopReceiver stop) {
    try {
        run_capture(std::move(device), format, std::move(sink), ready, stop);
    } catch (...) {
        // The starter sees the ready channel close without a message; a running capture just ends,
        // and its sink closes with it.
    }
}

}  // namespace

DeviceCapture::~DeviceCapture() {
    release();
}

std::expected<void, CaptureStartFailure> DeviceCapture::start(
    std::shared_ptr<const platform::AudioDevice> device, StreamFormat format, SampleSender sink) {
    auto [stop_tx, stop_rx] = make_stop_channel();
    auto [ready_tx, ready_rx] = make_channel<ReadyMessage>(1);
    std::jthread thread;
    try {
        thread = std::jthread(capture_thread, std::move(device), format, std::move(sink), std::move(ready_tx),
                              std::move(stop_rx));
    } catch (const std::system_error&) {
        return base::fail(CaptureStartFailure::thread_failed);
    }

    auto ready = ready_rx.recv();
    if (!ready) {
        thread.detach();
        return base::fail(CaptureStartFailure::thread_failed);
    }
    if (!*ready) {
        thread.join();
        return base::fail(ready->error());
    }
    // Set only once the stream plays: a failed start leaves both fields as they were.
    stop_sender_ = std::move(stop_tx);
    thread_ = std::move(thread);
    return {};
}

void DeviceCapture::stop() {
    if (stop_sender_) {
        (void)stop_sender_->try_send(StopSignal{});  // a full or closed channel has a stop on its way already
        stop_sender_.reset();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DeviceCapture::release() {
    // Dropping the sender closes the channel, which wakes the thread without a signal.
    stop_sender_.reset();
    if (thread_.joinable()) {
        // Left joinable, the std::jthread would join in its destructor and make the caller wait
        // for the stream's teardown.
        thread_.detach();
    }
}

}  // namespace quorvale::audio
