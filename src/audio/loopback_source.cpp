/*
 * Captures what the default output device plays. default_output_config() finds the device, checks
 * its stream format and builds a source that is not yet running; start() then opens the capture
 * and passes it the sink. Failures of the first step are CaptureErrors, while those of start() are
 * converted to the application's errors by system_audio_fallback_error().
 */
#include "audio/loopback_source.hpp"

#include "base/failure.hpp"

namespace quorvale::audio {
namespace {

// Both bounds are inclusive: 8000 and 192000 Hz are accepted.
constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 192000;

}  // namespace

LoopbackSource::LoopbackSource(std::shared_ptr<const platform::AudioDevice> device, StreamFormat format)
    : device_(std::move(device)), format_(format) {}

// Stops the capture while the device and format members still exist.
LoopbackSource::~LoopbackSource() {
    capture_.stop();
}

base::Status LoopbackSource::start(SampleSender sink) {
    // A second start while running is refused before anything is touched, so the current capture
    // keeps its sink.
    if (capture_.running()) {
        return base::fail(base::AppError::Kind::MicUnavailable, "source already started");
    }
    auto started = capture_.start(device_, format_, std::move(sink));
    if (!started) {
        // Building the stream, starting it and running its thread fail with different texts, which
        // tell the stages apart.
        switch (started.error()) {
            case CaptureStartFailure::build:
                return base::fail(
                    system_audio_fallback_error(CaptureError::failed("cannot open loopback capture")));
            case CaptureStartFailure::play:
                return base::fail(
                    system_audio_fallback_error(CaptureError::failed("cannot start loopback capture")));
            case CaptureStartFailure::thread_failed:
                return base::fail(
                    system_audio_fallback_error(CaptureError::failed("loopback thread failed")));
        }
    }
    return {};
}

std::expected<std::unique_ptr<LoopbackSource>, CaptureError> default_output_config(
    platform::AudioDeviceLibrary& library) {
    auto device = library.default_output_device();
    // The lookup can fail outright or succeed with a null device; both count as having no output
    // device.
    if (!device || !*device) {
        return base::fail(CaptureError::unavailable("no output device"));
    }
    auto config = (*device)->default_output_config();
    if (!config) {
        // A device that is there but cannot be queried is reported as failed, whereas a missing
        // device or an unusable format is unavailable.
        return base::fail(CaptureError::failed("cannot query the output device"));
    }
    if (config->rate < kMinRate || config->rate > kMaxRate) {
        return base::fail(CaptureError::unavailable("output sample rate is not supported"));
    }
    // Checked here so that a source built by this function has at least one channel.
    if (config->channels == 0) {
        return base::fail(CaptureError::unavailable("output has no channels"));
    }
    std::optional<SampleKind> kind = sample_kind_of(config->format);
    if (!kind) {
        return base::fail(CaptureError::unavailable("output sample format is not supported"));
    }
    // The device moves into the source, which shares its ownership from then on. Nothing is opened
    // until start().
    return std::make_unique<LoopbackSource>(std::move(*device),
                                            StreamFormat{config->rate, config->channels, *kind});
}

}  // namespace quorvale::audio
