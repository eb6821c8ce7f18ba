/*
 * Stands in for the audio library so that tests can push samples and errors by hand. Building an
 * input stream creates a FakeStream that the device remembers, and gives the caller a handle to
 * it. Playing the handle lets deliver() and report() reach the caller's handlers; destroying it
 * shuts them off for good. Tests keep their own shared reference, so they can still query a stream
 * after its handle is gone.
 */
#include "fakes/fake_audio_devices.hpp"

#include <stdexcept>

namespace quorvale::testing {
namespace {

class FakeStreamHandle : public platform::AudioStream {
public:
    FakeStreamHandle(std::shared_ptr<FakeStream> stream, bool fail_play)
        : stream_(std::move(stream)), fail_play_(fail_play) {}
    ~FakeStreamHandle() override { stream_->mark_destroyed(); }

    base::Status play() override {
        // A failed play leaves the stream not playing, so deliver() and report() keep returning
        // false.
        if (fail_play_) {
            return base::fail(base::io_error("fake play failure"));
        }
        stream_->mark_playing();
        return {};
    }

private:
    std::shared_ptr<FakeStream> stream_;
    bool fail_play_;
};

}  // namespace

FakeStream::FakeStream(platform::StreamConfig config, platform::DataHandler on_data,
                       platform::ErrorHandler on_error)
    : config_(config), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

bool FakeStream::deliver(const platform::SampleData& data) {
    std::lock_guard lock(mutex_);
    if (!playing_ || destroyed_) {
        return false;
    }
    // The handler runs with the lock held, so destroying the handle from another thread waits for
    // it to finish, and no handler runs afterwards. A handler must not destroy its own stream,
    // since that takes the same lock.
    on_data_(data);
    return true;
}

bool FakeStream::report(platform::StreamErrorKind kind) {
    std::lock_guard lock(mutex_);
    if (!playing_ || destroyed_) {
        return false;
    }
    on_error_(platform::StreamError{kind, "fake stream error"});
    return true;
}

bool FakeStream::playing() const {
    std::lock_guard lock(mutex_);
    return playing_ && !destroyed_;
}

bool FakeStream::destroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}

bool FakeStream::wait_destroyed(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Returns true at once if the stream is already destroyed, and false if the timeout passes
    // first.
    return changed_.wait_for(lock, timeout, [this] { return destroyed_; });
}

void FakeStream::mark_playing() {
    std::lock_guard lock(mutex_);
    playing_ = true;
    changed_.notify_all();
}

void FakeStream::mark_destroyed() {
    std::lock_guard lock(mutex_);
    destroyed_ = true;
    // The handlers and what they hold go with the stream, as the real library releases them.
    on_data_ = nullptr;
    on_error_ = nullptr;
    changed_.notify_all();
}

FakeAudioDevice::FakeAudioDevice(std::string name)
    : output_config(platform::DeviceConfig{2, 48000, platform::DeviceSampleFormat::f32}),
      name_(std::move(name)) {
    input_configs.value().push_back({1, 48000, 48000, platform::DeviceSampleFormat::f32});
}

base::Result<std::unique_ptr<platform::AudioStream>> FakeAudioDevice::build_input_stream(
    const platform::StreamConfig& config, platform::DataHandler on_data,
    platform::ErrorHandler on_error) const {
    // Checked before fail_build, so the exception wins when both are set. Neither case records a
    // stream.
    if (throw_on_build) {
        throw std::runtime_error("fake unforeseen failure");
    }
    if (fail_build) {
        return base::fail(base::io_error("fake build failure"));
    }
    auto stream = std::make_shared<FakeStream>(config, std::move(on_data), std::move(on_error));
    {
        std::lock_guard lock(mutex_);
        // Recorded before play() is called, so a test can find the stream even when playing fails.
        streams_.push_back(stream);
    }
    return std::make_unique<FakeStreamHandle>(stream, fail_play);
}

std::vector<std::shared_ptr<FakeStream>> FakeAudioDevice::streams() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while further streams are
    // built.
    return streams_;
}

std::shared_ptr<FakeStream> FakeAudioDevice::last_stream() const {
    std::lock_guard lock(mutex_);
    return streams_.empty() ? nullptr : streams_.back();
}

base::Result<std::shared_ptr<platform::AudioDevice>> FakeAudioLibrary::default_input_device() {
    // A test simulates a machine without a microphone by leaving this pointer empty.
    if (!input) {
        return base::fail(base::io_error("no fake input"));
    }
    return input;
}

base::Result<std::shared_ptr<platform::AudioDevice>> FakeAudioLibrary::default_output_device() {
    if (!output) {
        return base::fail(base::io_error("no fake output"));
    }
    return output;
}

}  // namespace quorvale::testing
