#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "pipeline/transcription/transcriber.hpp"
#include "pipeline/whisper/whisper_api.hpp"

namespace quorvale::pipeline {

// M4A bytes to 16 kHz mono samples (possibly none), or the decoder's AppError.
using PcmDecoder = std::function<base::Result<std::vector<float>>(std::span<const std::uint8_t> m4a)>;

// The voice-activity pass runs on one thread whatever the speech model's count: it computes a small graph
// for every 32 ms of audio, and ggml brings all of a pass's threads together for each, which costs far
// more than the graph itself (on 1 s of speech on a busy 8-core machine: 0.008 s on 1 thread, 3.3 s on 4,
// 33.5 s on 8; the engine benchmark prints both counts).
inline constexpr int voice_activity_threads = 1;

struct WhisperEngineSettings {
    std::string language = "auto";
    std::optional<std::filesystem::path> vad_model_path;
    std::int32_t threads = 4;
};

// "auto", no voice-activity model, and the processors available to this process, at most 8 (4 when unknown).
WhisperEngineSettings whisper_engine_settings();

// Transcribes on this computer with whisper.cpp: one context per pipeline run, one state per call.
class WhisperTranscriber : public Transcriber {
public:
    WhisperTranscriber(std::filesystem::path model_path, WhisperEngineSettings settings,
                       std::shared_ptr<WhisperApi> api, std::shared_ptr<WhisperContext> context,
                       PcmDecoder decoder);

    base::Result<std::vector<std::string>> transcribe_source(ChunkSource& chunks,
                                                             const ChunkProgress& progress) override;
    std::optional<std::string> detected_language() const override;
    // Stops a transcription that runs on another thread, and every later one: they fail with "Transcription
    // failed: cancelled". Any thread may call it.
    void cancel();

    const std::filesystem::path& model_path() const { return model_path_; }
    const WhisperEngineSettings& settings() const { return settings_; }

private:
    base::Result<std::string> choose_language(WhisperState& state, ChunkSource& chunks, int threads);
    std::unique_ptr<WhisperVad> open_vad();
    base::Result<std::string> transcribe_samples(WhisperState& state, const std::vector<float>& samples,
                                                 const std::string& language, int threads,
                                                 const std::vector<std::string>& earlier_texts);

    std::filesystem::path model_path_;
    WhisperEngineSettings settings_;
    std::shared_ptr<WhisperApi> api_;
    std::shared_ptr<WhisperContext> context_;
    PcmDecoder decoder_;
    mutable std::mutex language_mutex_;
    std::optional<std::string> detected_language_;
};

// Loads the model without state; "whisper_model_invalid" ("could not load model") when the path is not an
// existing non-directory with a UTF-8 name, or whisper.cpp cannot load it.
base::Result<std::shared_ptr<WhisperContext>> open_whisper_context(WhisperApi& api,
                                                                   const std::filesystem::path& model_path);

base::Result<std::unique_ptr<WhisperTranscriber>> load_whisper_model(std::shared_ptr<WhisperApi> api,
                                                                     const std::filesystem::path& model_path,
                                                                     WhisperEngineSettings settings,
                                                                     PcmDecoder decoder);

// The Whisper form of make_transcriber: "whisper_unavailable" when the build has no whisper.cpp.
base::Result<std::unique_ptr<Transcriber>> make_whisper_transcriber(std::shared_ptr<WhisperApi> api,
                                                                    const WhisperTranscriberChoice& choice,
                                                                    PcmDecoder decoder);

// Speech segments (hundredths of a second) cut out of 16 kHz samples with 0.1 s of silence between them.
std::vector<float> speech_only(const std::vector<float>& samples, const std::vector<VadSegment>& segments);

}  // namespace quorvale::pipeline
