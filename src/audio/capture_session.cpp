#include "audio/capture_session.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "audio/encoder/unit_journal.hpp"
#include "base/failure.hpp"
#include "base/local_time.hpp"
#include "storage/pipeline_state.hpp"
#include "text/unicode.hpp"

namespace quorvale::audio {

using base::AppError;

struct EncoderRun {
    std::optional<base::Status> result;
};

namespace {

// The buffers the encoder thread waits for before it wakes: a few hundred milliseconds of a recording,
// well inside the channel, so that it wakes a few times a second rather than for every mix.
constexpr std::size_t kEncoderBatch = 8;

// How long the source may take to send its first samples before silence stands in for them, and how often
// the silence then catches up with the clock. A sound server may take seconds to deliver at first (a null
// sink finishes the long cycle it began while idle); a program killed meanwhile still keeps the start.
constexpr std::chrono::milliseconds kLeadInPatience{300};
constexpr std::chrono::milliseconds kLeadInStep{100};

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The final name of a folder path, ignoring trailing separators; none for a root or "..".
std::optional<std::string> folder_name(const std::filesystem::path& folder) {
    std::filesystem::path path = folder;
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "..") {
        return std::nullopt;
    }
    return text::utf8_lossy(name.native());
}

void remove_partial_files(const std::filesystem::path& partial) {
    remove_quietly(partial);
    remove_quietly(encoder::journal_path(partial));
}

// The recording's first pipeline state, written before its audio takes the final name, so that no complete
// "audio.m4a" is ever without one: a program killed before its pipeline is queued leaves a run that shows
// as interrupted, with Retry. The queueing writes its own over it. Whether the folder has a state.
bool write_first_state(const std::filesystem::path& folder, records::RecordingType kind) {
    if (storage::read_pipeline_state(folder)) {
        return true;
    }
    records::PipelineState state;
    state.version = 1;
    state.kind = kind;
    state.stage = records::PipelineStage::transcribing;
    state.updatedAt = base::format_local_timestamp(base::local_now());
    return storage::write_pipeline_state(folder, state).has_value();
}

// Moves the completed file to its final name, then drops its journal; a failure leaves both where they
// are. Without a pipeline state the journal stays, as the one record of the recording's kind, for the
// recovery to write the state from once it can.
base::Status rename_to_final(const std::filesystem::path& folder, records::RecordingType kind) {
    const auto partial = folder / partial_audio_name;
    const bool has_state = write_first_state(folder, kind);
    std::error_code error;
    std::filesystem::rename(partial, folder / final_audio_name, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    if (has_state) {
        remove_quietly(encoder::journal_path(partial));
    }
    return {};
}

// Until the first samples come, writes the silence of the time waited, so that the recording's first units
// and their journal record reach the disk at once and its audio keeps to the clock; then pushes those first
// samples. Counts what it pushed in `pushed`; fails with the push's failure.
base::Status lead_in(SampleReceiver& receiver, encoder::AudioEncoder& encoder, std::uint32_t sample_rate,
                     std::uint64_t& pushed) {
    const auto started = std::chrono::steady_clock::now();
    auto deadline = started + kLeadInPatience;
    for (;;) {
        auto first = receiver.recv_until(deadline);
        if (first) {
            TRY(encoder.push(*first));
            pushed += first->size();
            return {};
        }
        if (first.error() != RecvError::timeout) {
            return {};
        }
        const auto now = std::chrono::steady_clock::now();
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(now - started).count();
        const auto due = static_cast<std::uint64_t>(waited) * sample_rate / 1'000'000;
        if (due > pushed) {
            TRY(encoder.push(SampleBuffer(due - pushed, 0.0f)));
            pushed = due;
        }
        deadline = now + kLeadInStep;
    }
}

}  // namespace

AppError disk_full_stop(std::uint64_t seconds) {
    return AppError(AppError::Kind::Io, "The disk is full: the recording stopped at " +
                                            std::to_string(seconds) + " s and was kept");
}

CaptureSession::~CaptureSession() {
    if (encoder_thread.joinable()) {
        if (stop_requested) {
            stop_requested->store(true);
        }
        if (source) {
            source->stop();
        }
        encoder_thread.join();
    }
}

base::Status encoder_thread(SampleReceiver receiver, std::unique_ptr<encoder::AudioEncoder> encoder,
                            const std::filesystem::path& folder, records::RecordingType kind,
                            std::uint32_t sample_rate) {
    std::optional<AppError> push_failure;
    std::vector<SampleBuffer> batch;
    std::uint64_t pushed_samples = 0;
    if (auto led = lead_in(receiver, *encoder, sample_rate, pushed_samples); !led) {
        push_failure = led.error();
    }
    // The first half second is taken buffer by buffer, so that the first units and their journal records
    // reach the disk at once: a program killed at the start keeps its first audio.
    const std::uint64_t prompt_samples = sample_rate / 2;
    while (!push_failure && receiver.recv_batch(pushed_samples < prompt_samples ? 1 : kEncoderBatch, batch)) {
        for (const SampleBuffer& buffer : batch) {
            if (auto pushed = encoder->push(buffer); !pushed) {
                push_failure = pushed.error();
                break;
            }
            pushed_samples += buffer.size();
        }
    }
    const auto seconds_pushed = [&] { return pushed_samples / std::max<std::uint32_t>(sample_rate, 1); };
    if (push_failure && push_failure->io_kind() == base::IoErrorKind::StorageFull) {
        push_failure = disk_full_stop(seconds_pushed());
    }
    // A source that still sends now meets a closed channel.
    receiver.reset();

    // Whatever went wrong, the audio encoded so far is kept: completed into "audio.m4a" where possible,
    // else left with its journal for the recovery. The encoder holds the journal's lock until the file has
    // its final name, so that nothing takes it for an interrupted recording meanwhile.
    auto finished = encoder->finish();
    const base::Status renamed = finished ? rename_to_final(folder, kind) : base::Status();
    encoder.reset();
    if (push_failure) {
        return base::fail(*push_failure);
    }
    base::Status ended = renamed;
    if (!finished) {
        ended = base::fail(finished.error());
    }
    // A disk that filled only as the file was being completed stopped the recording as surely.
    if (!ended && ended.error().io_kind() == base::IoErrorKind::StorageFull) {
        return base::fail(disk_full_stop(seconds_pushed()));
    }
    return ended;
}

base::Status begin_capture(RecordingSlot& slot, const std::filesystem::path& folder, std::string project,
                           records::RecordingType kind, std::unique_ptr<AudioSource> source,
                           const encoder::EncoderFactory& encoder_factory, CaptureEndedCallback on_ended) {
    if (slot) {
        return base::fail(AppError::Kind::AlreadyRecording);
    }
    const auto partial = folder / partial_audio_name;
    const SourceRate rate = source->sample_rate();
    auto encoder = encoder_factory(partial, rate.rate, rate.channels);
    if (!encoder) {
        remove_partial_files(partial);
        return base::fail(encoder.error());
    }
    if (auto journaled = (*encoder)->keep_journal(kind); !journaled) {
        encoder->reset();
        remove_partial_files(partial);
        return journaled;
    }
    auto [sender, receiver] = make_channel<SampleBuffer>(kChannelCapacity);
    if (auto started = source->start(std::move(sender)); !started) {
        encoder->reset();
        remove_partial_files(partial);
        return started;
    }

    auto stop_requested = std::make_shared<std::atomic<bool>>(false);
    auto run = std::make_shared<EncoderRun>();
    std::jthread thread;
    try {
        thread = std::jthread([receiver = std::move(receiver), encoder = std::move(*encoder), folder, kind,
                               sample_rate = rate.rate, stop_requested, run,
                               on_ended = std::move(on_ended)]() mutable {
            try {
                run->result =
                    encoder_thread(std::move(receiver), std::move(encoder), folder, kind, sample_rate);
            } catch (...) {
                // Left without a result: end_capture reports the thread as ended abnormally.
            }
            if (!stop_requested->load() && on_ended) {
                on_ended();
            }
        });
    } catch (const std::system_error& error) {
        // The thread could not start: the lambda, and with it the encoder, is gone already.
        source->stop();
        remove_partial_files(partial);
        return base::fail(base::app_error_from_io(error.code()));
    }

    CaptureSession session;
    session.project = std::move(project);
    session.kind = kind;
    session.folder = folder;
    session.started = std::chrono::steady_clock::now();
    session.source = std::move(source);
    session.run = std::move(run);
    session.encoder_thread = std::move(thread);
    session.stop_requested = std::move(stop_requested);
    slot = std::move(session);
    return {};
}

base::Result<std::filesystem::path> end_capture(RecordingSlot& slot) {
    if (!slot) {
        return base::fail(AppError::Kind::NotRecording);
    }
    CaptureSession session = std::move(*slot);
    slot.reset();
    session.stop_requested->exchange(true);
    session.source->stop();
    session.encoder_thread.join();
    const std::optional<base::Status>& result = session.run->result;
    if (!result) {
        return base::fail(AppError::Kind::Encoder, "encoder thread panicked");
    }
    if (!*result) {
        return base::fail(result->error());
    }
    return session.folder / final_audio_name;
}

RecordingSnapshot recording_status_snapshot(const RecordingSlot& slot,
                                            std::chrono::steady_clock::time_point now) {
    RecordingSnapshot snapshot;
    if (!slot) {
        return snapshot;
    }
    snapshot.recording = true;
    snapshot.project = slot->project;
    snapshot.kind = slot->kind;
    snapshot.dir = folder_name(slot->folder);
    const auto elapsed = std::max(now - slot->started, std::chrono::steady_clock::duration::zero());
    snapshot.elapsed_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    snapshot.capture = slot->source->capture();
    return snapshot;
}

}  // namespace quorvale::audio
