/*
 * Sets up microphone capture in two stages. open_default_input picks the device and a stream
 * format and builds the source; start later hands both to the capture together with the sink, and
 * turns its failures into MicUnavailable texts.
 */
#include "audio/mic_source.hpp"

#include "base/failure.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

std::unexpected<AppError> mic_unavailable(std::string text) {
    return base::fail(AppError::Kind::MicUnavailable, std::move(text));
}

}  // namespace

MicSource::MicSource(std::shared_ptr<const platform::AudioDevice> device, StreamFormat format)
    : device_(std::move(device)), format_(format) {}

base::Status MicSource::start(SampleSender sink) {
    // Checked before the sink is moved, so a refused second start leaves the running capture
    // alone.
    if (capture_.running()) {
        return mic_unavailable("source already started");
    }
    auto started = capture_.start(device_, format_, std::move(sink));
    if (!started) {
        // Each case returns, because control that leaves the switch reaches the success return
        // below.
        switch (started.error()) {
            case CaptureStartFailure::build:
                return mic_unavailable("cannot open the microphone");
            case CaptureStartFailure::play:
                return mic_unavailable("cannot start the microphone");
            case CaptureStartFailure::thread_failed:
                return mic_unavailable("microphone thread failed");
        }
    }
    return {};
}

base::Result<std::unique_ptr<MicSource>> open_default_input(platform::AudioDeviceLibrary& library) {
    auto device = library.default_input_device();
    // The lookup can fail or succeed with a null pointer; both mean there is no device to use.
    if (!device || !*device) {
        return mic_unavailable("no input device");
    }
    auto ranges = (*device)->supported_input_configs();
    if (!ranges) {
        return mic_unavailable("cannot query input configs");
    }
    auto format = TRY(choose_input_config(*ranges));
    return std::make_unique<MicSource>(std::move(*device), format);
}

}  // namespace quorvale::audio
