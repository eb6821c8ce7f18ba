#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/encoder/audio_encoder.hpp"
#include "audio/source.hpp"
#include "base/error.hpp"
#include "records/enums.hpp"
#include "storage/documents.hpp"

namespace quorvale::audio {

inline constexpr std::string_view partial_audio_name = storage::partial_audio_file_name;
inline constexpr std::string_view final_audio_name = storage::audio_file_name;

// What the encoder thread leaves behind; absent until it ends.
struct EncoderRun;

// The running recording: its source, and the encoder thread that writes "audio.m4a.partial".
struct CaptureSession {
    std::string project;
    records::RecordingType kind = records::RecordingType::meeting;
    std::filesystem::path folder;
    std::chrono::steady_clock::time_point started;
    std::unique_ptr<AudioSource> source;
    std::shared_ptr<EncoderRun> run;
    std::jthread encoder_thread;
    std::shared_ptr<std::atomic<bool>> stop_requested;

    CaptureSession() = default;
    CaptureSession(CaptureSession&&) noexcept = default;
    CaptureSession& operator=(CaptureSession&&) noexcept = default;
    // Stops the source and waits for the encoder thread, should the session be dropped while running.
    ~CaptureSession();
};

// The recording slot: empty while no recording runs. Its owner guards it with a mutex, held around each of
// begin_capture, end_capture and recording_status_snapshot.
using RecordingSlot = std::optional<CaptureSession>;

// Runs on the encoder thread when its work ended although no end was asked for (the source ended on its
// own, or the encoder failed). It must not wait for the slot's mutex.
using CaptureEndedCallback = std::function<void()>;

// The status of the slot, as the recording status reports it.
struct RecordingSnapshot {
    bool recording = false;
    std::optional<std::string> project;
    std::optional<records::RecordingType> kind;
    std::optional<std::string> dir;
    std::uint64_t elapsed_ms = 0;
    std::optional<Capture> capture;

    friend bool operator==(const RecordingSnapshot&, const RecordingSnapshot&) = default;
};

// Opens the encoder on "audio.m4a.partial" in the folder with its journal, starts the source and the
// encoder thread, and stores the session. Fails with AlreadyRecording while a session runs, or with the
// encoder's or the source's error; then the slot is unchanged, the partial file is gone and the callback is
// dropped unrun.
base::Status begin_capture(RecordingSlot& slot, const std::filesystem::path& folder, std::string project,
                           records::RecordingType kind, std::unique_ptr<AudioSource> source,
                           const encoder::EncoderFactory& encoder_factory,
                           CaptureEndedCallback on_ended = {});

// Stops the source, lets the encoder thread finish the file and returns the path of "audio.m4a". Fails with
// NotRecording when the slot is empty, or with the encoder thread's error. Encoded audio is never deleted:
// after a failure the file is "audio.m4a" when it could be completed, else "audio.m4a.partial". The slot
// is empty afterwards.
base::Result<std::filesystem::path> end_capture(RecordingSlot& slot);

RecordingSnapshot recording_status_snapshot(
    const RecordingSlot& slot, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The encoder thread's work: pushes every buffer into the encoder until the channel closes, then finishes
// the file, gives a folder without "pipeline.json" the recording's first state (of `kind`), renames the
// file to "audio.m4a" and removes the journal, which stays where no state could be written. After a
// failed push it stops feeding and still completes what was encoded; the push's error is the result. A
// file that cannot be completed or renamed stays as "audio.m4a.partial" with its journal.
// A full disk, under a push or as the file is completed, is told as disk_full_stop with the seconds of
// audio encoded by then.
base::Status encoder_thread(SampleReceiver receiver, std::unique_ptr<encoder::AudioEncoder> encoder,
                            const std::filesystem::path& folder, records::RecordingType kind,
                            std::uint32_t sample_rate);

// What a recording that the disk filled up under answers: it stopped there, and what was encoded stays
// (as "audio.m4a", or as the partial file with its journal, recovered once there is room).
base::AppError disk_full_stop(std::uint64_t seconds);

}  // namespace quorvale::audio
