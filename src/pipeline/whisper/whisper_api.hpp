#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/redaction.hpp"

namespace quorvale::pipeline {

// The calls the local engine makes of whisper.cpp, one method per library call, so that the engine's
// logic runs against a scripted fake where no model can run. Return codes are whisper.cpp's own.

struct WhisperContextParams {
    bool use_gpu = false;
    bool flash_attn = false;
    int gpu_device = 0;
    bool dtw_token_timestamps = false;
    std::size_t dtw_mem_size = std::size_t{128} * 1024 * 1024;

    friend bool operator==(const WhisperContextParams&, const WhisperContextParams&) = default;
};

// Greedy full-transcription parameters; everything not named keeps whisper.cpp's default.
struct WhisperDecodeParams {
    std::string language;
    int threads = 1;
    int greedy_best_of = 1;
    bool translate = false;
    bool print_special = false;
    bool print_progress = false;
    bool print_realtime = false;
    bool print_timestamps = false;
    bool suppress_blank = true;
    bool suppress_non_speech_tokens = true;
    std::optional<std::string> initial_prompt;

    friend bool operator==(const WhisperDecodeParams&, const WhisperDecodeParams&) = default;
};

struct WhisperVadContextParams {
    int threads = 1;
    bool use_gpu = false;
    int gpu_device = 0;

    friend bool operator==(const WhisperVadContextParams&, const WhisperVadContextParams&) = default;
};

struct WhisperVadParams {
    float threshold = 0.5F;
    int min_speech_duration_ms = 250;
    int min_silence_duration_ms = 100;
    float max_speech_duration_s = FLT_MAX;
    int speech_pad_ms = 30;
    float samples_overlap = 0.1F;

    friend bool operator==(const WhisperVadParams&, const WhisperVadParams&) = default;
};

// One stretch of speech, in hundredths of a second.
struct VadSegment {
    float t0 = 0;
    float t1 = 0;

    friend bool operator==(const VadSegment&, const VadSegment&) = default;
};

// Where a transcribed segment lies in its samples, in hundredths of a second.
struct SegmentTimes {
    std::int64_t t0 = 0;
    std::int64_t t1 = 0;

    friend bool operator==(const SegmentTimes&, const SegmentTimes&) = default;
};

// A decoding state on a context (whisper_init_state); freed with whisper_free_state on destruction.
class WhisperState {
public:
    virtual ~WhisperState() = default;
    virtual int pcm_to_mel(std::span<const float> samples, int threads) = 0;
    // The language id, or a negative return code.
    virtual int lang_auto_detect(int offset_ms, int threads, std::span<float> probabilities) = 0;
    virtual int full(const WhisperDecodeParams& params, std::span<const float> samples) = 0;
    virtual int segment_count() = 0;
    // The segment's raw bytes; nothing when whisper.cpp gives no text.
    virtual std::optional<std::string> segment_text(int segment) = 0;
    // The segment's times, within the samples of the latest full transcription.
    virtual SegmentTimes segment_times(int segment) = 0;
};

// A loaded model without state; freed with whisper_free on destruction.
class WhisperContext {
public:
    virtual ~WhisperContext() = default;
    // Nothing when whisper.cpp cannot make a state.
    virtual std::unique_ptr<WhisperState> init_state() = 0;
    // Makes the running transcription and every later call fail; callable from any thread.
    virtual void cancel() {}
    // Why the engine behind the context can no longer answer (it stopped, or was cancelled); nothing while
    // it can, and in-process engines never stop.
    virtual std::optional<std::string> failure() const { return std::nullopt; }
};

// A voice-activity context; freed with whisper_vad_free on destruction.
class WhisperVad {
public:
    virtual ~WhisperVad() = default;
    // The speech segments (the library's list is freed before this returns); nothing when detection fails.
    virtual std::optional<std::vector<VadSegment>> segments_from_samples(const WhisperVadParams& params,
                                                                         std::span<const float> samples) = 0;
};

class WhisperApi {
public:
    virtual ~WhisperApi() = default;
    // Nothing when the model cannot be loaded.
    virtual std::shared_ptr<WhisperContext> init_from_file_no_state(const std::string& path,
                                                                    const WhisperContextParams& params) = 0;
    // Nothing when the voice-activity model cannot be loaded.
    virtual std::unique_ptr<WhisperVad> vad_init_from_file(const std::string& path,
                                                           const WhisperVadContextParams& params) = 0;
    virtual int lang_max_id() = 0;
    // The language code of an id; nothing when whisper.cpp has none.
    virtual std::optional<std::string> lang_str(int id) = 0;
};

// The engine of this build: whisper.cpp run in the helper program beside this one; nothing when the build
// has no whisper.cpp or the helper is missing. Its log lines go to the log.
std::shared_ptr<WhisperApi> system_whisper_api(std::shared_ptr<base::Redactor> log);
bool whisper_available();

}  // namespace quorvale::pipeline
