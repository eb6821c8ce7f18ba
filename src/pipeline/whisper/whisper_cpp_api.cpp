/*
 * Answers the engine's calls in-process from the linked whisper.cpp and ggml. CppApi checks a
 * model file's layout before the library loads it, then wraps the result in a CppContext or a
 * CppVad. A CppContext makes CppState objects, each of which transcribes and then hands out the
 * segments of its latest run. States share ownership of their context, so the engine may drop its
 * own handle first. One cancel flag, held by reference from CppApi down to each state, is read
 * while a full transcription runs.
 */
#include "pipeline/whisper/whisper_cpp_api.hpp"

#include <ggml.h>
#include <whisper.h>

#include <cstdio>

#include "pipeline/whisper/ggml_model_layout.hpp"
#include "platform/mapped_file.hpp"

namespace quorvale::pipeline::whisper {
namespace {

// Gives the layout check the block size of a tensor type as the linked ggml knows it.
// GGML_TYPE_F32 gives 1 element in 4 bytes, while GGML_TYPE_Q4_0 packs 32 elements into 18 bytes.
// The range test has to come first, because ggml looks the type up in a table by this number, and
// the number comes from outside this code.
std::optional<GgmlBlock> ggml_block_of(std::int32_t type) {
    if (type < 0 || type >= GGML_TYPE_COUNT) {
        return std::nullopt;
    }
    const auto known = static_cast<ggml_type>(type);
    const std::int64_t elements = ggml_blck_size(known);
    const std::size_t bytes = ggml_type_size(known);
    if (elements <= 0 || bytes == 0) {
        return std::nullopt;  // a number whose type ggml has retired
    }
    return GgmlBlock{static_cast<std::uint32_t>(elements), static_cast<std::uint32_t>(bytes)};
}

// Whether the file is whole enough for whisper.cpp's loader, which trusts it; says why not on stderr.
bool loadable(const std::string& path, GgmlModelKind kind) {
    auto mapped = platform::MappedFile::open(path);
    if (!mapped) {
        std::fprintf(stderr, "cannot read the model: %s\n", mapped.error().message().c_str());
        return false;
    }
    // Passing ggml_block_of in ties the size check to the same ggml that will later read the
    // tensors.
    if (const auto problem = ggml_model_problem(mapped->bytes(), kind, ggml_block_of)) {
        std::fprintf(stderr, "the model is damaged: %s\n", problem->c_str());
        return false;
    }
    return true;
}

// Runs inside whisper_full_with_state, where returning true aborts the computation. Nothing here
// clears the flag, so once it is set later transcriptions are stopped as well.
bool cancel_requested(void* flag) {
    return static_cast<const std::atomic<bool>*>(flag)->load();
}

class CppState : public WhisperState {
public:
    CppState(std::shared_ptr<whisper_context> context, whisper_state* state,
             const std::atomic<bool>& cancelled)
        : context_(std::move(context)), state_(state), cancelled_(cancelled) {}
    // The destructor body runs before the members are released, so the state is freed while
    // context_ still keeps its model alive.
    ~CppState() override { whisper_free_state(state_); }
    CppState(const CppState&) = delete;
    CppState& operator=(const CppState&) = delete;

    int pcm_to_mel(std::span<const float> samples, int threads) override {
        return whisper_pcm_to_mel_with_state(context_.get(), state_, samples.data(),
                                             static_cast<int>(samples.size()), threads);
    }

    int lang_auto_detect(int offset_ms, int threads, std::span<float> probabilities) override {
        // Only the pointer reaches the library, not the span's size. The library writes one
        // probability for each language id, so the span must hold lang_max_id() + 1 elements.
        return whisper_lang_auto_detect_with_state(context_.get(), state_, offset_ms, threads,
                                                   probabilities.data());
    }

    int full(const WhisperDecodeParams& params, std::span<const float> samples) override {
        whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        full.greedy.best_of = params.greedy_best_of;
        // The language and the prompt are borrowed, not copied. That holds because params outlives
        // the call, which returns only when the transcription has ended.
        full.language = params.language.c_str();
        full.n_threads = params.threads;
        full.translate = params.translate;
        full.print_special = params.print_special;
        full.print_progress = params.print_progress;
        full.print_realtime = params.print_realtime;
        full.print_timestamps = params.print_timestamps;
        full.suppress_blank = params.suppress_blank;
        full.suppress_nst = params.suppress_non_speech_tokens;
        full.initial_prompt = params.initial_prompt ? params.initial_prompt->c_str() : nullptr;
        // Speech detection is a separate step through CppVad, so the samples are transcribed as
        // given and segment times count from their start.
        full.vad = false;
        full.abort_callback = cancel_requested;
        // The library's user data is a plain void pointer, hence the const_cast; cancel_requested
        // casts it back to const and only loads it.
        full.abort_callback_user_data = const_cast<std::atomic<bool>*>(&cancelled_);
        return whisper_full_with_state(context_.get(), state_, full, samples.data(),
                                       static_cast<int>(samples.size()));
    }

    int segment_count() override { return whisper_full_n_segments_from_state(state_); }

    std::optional<std::string> segment_text(int segment) override {
        // The index goes to the library unchecked, so it must lie from 0 to segment_count() - 1.
        // The text belongs to the state and is copied out, since the next full() replaces it.
        const char* text = whisper_full_get_segment_text_from_state(state_, segment);
        if (text == nullptr) {
            return std::nullopt;
        }
        return std::string(text);
    }

    SegmentTimes segment_times(int segment) override {
        return {whisper_full_get_segment_t0_from_state(state_, segment),
                whisper_full_get_segment_t1_from_state(state_, segment)};
    }

private:
    std::shared_ptr<whisper_context> context_;  // a state must not outlive its context
    whisper_state* state_;
    const std::atomic<bool>& cancelled_;
};

class CppContext : public WhisperContext {
public:
    // The deleter is whisper_free, so the model is released by whichever goes last, this object or
    // a state made from it.
    CppContext(whisper_context* context, const std::atomic<bool>& cancelled)
        : context_(context, whisper_free), cancelled_(cancelled) {}

    std::unique_ptr<WhisperState> init_state() override {
        whisper_state* state = whisper_init_state(context_.get());
        if (state == nullptr) {
            return nullptr;
        }
        return std::make_unique<CppState>(context_, state, cancelled_);
    }

private:
    std::shared_ptr<whisper_context> context_;
    const std::atomic<bool>& cancelled_;
};

struct SegmentsDeleter {
    void operator()(whisper_vad_segments* segments) const { whisper_vad_free_segments(segments); }
};

// Sole owner of its voice-activity context; copying is deleted because two owners would free it
// twice.
class CppVad : public WhisperVad {
public:
    explicit CppVad(whisper_vad_context* context) : context_(context) {}
    ~CppVad() override { whisper_vad_free(context_); }
    CppVad(const CppVad&) = delete;
    CppVad& operator=(const CppVad&) = delete;

    std::optional<std::vector<VadSegment>> segments_from_samples(const WhisperVadParams& params,
                                                                 std::span<const float> samples) override {
        whisper_vad_params vad = whisper_vad_default_params();
        vad.threshold = params.threshold;
        vad.min_speech_duration_ms = params.min_speech_duration_ms;
        vad.min_silence_duration_ms = params.min_silence_duration_ms;
        vad.max_speech_duration_s = params.max_speech_duration_s;
        vad.speech_pad_ms = params.speech_pad_ms;
        vad.samples_overlap = params.samples_overlap;
        // Owned from the moment it is returned, so the list is freed on each way out, even if
        // growing the vector throws.
        const std::unique_ptr<whisper_vad_segments, SegmentsDeleter> segments(
            whisper_vad_segments_from_samples(context_, vad, samples.data(),
                                              static_cast<int>(samples.size())));
        if (!segments) {
            return std::nullopt;
        }
        // An empty vector means that detection worked and found no speech, unlike the empty
        // optional above. A segment with t0 = 150 and t1 = 320 runs from 1.5 s to 3.2 s.
        std::vector<VadSegment> found;
        const int count = whisper_vad_segments_n_segments(segments.get());
        for (int index = 0; index < count; ++index) {
            found.push_back({whisper_vad_segments_get_segment_t0(segments.get(), index),
                             whisper_vad_segments_get_segment_t1(segments.get(), index)});
        }
        return found;
    }

private:
    whisper_vad_context* context_;
};

class CppApi : public WhisperApi {
public:
    explicit CppApi(const std::atomic<bool>& cancelled) : cancelled_(cancelled) {}

    std::shared_ptr<WhisperContext> init_from_file_no_state(const std::string& path,
                                                            const WhisperContextParams& params) override {
        whisper_context_params context = whisper_context_default_params();
        context.use_gpu = params.use_gpu;
        context.flash_attn = params.flash_attn;
        context.gpu_device = params.gpu_device;
        context.dtw_token_timestamps = params.dtw_token_timestamps;
        context.dtw_aheads_preset = WHISPER_AHEADS_NONE;
        context.dtw_mem_size = params.dtw_mem_size;
        // Checked before the library opens the path, so a damaged file ends in an ordinary null
        // result with the reason on stderr.
        if (!loadable(path, GgmlModelKind::speech)) {
            return nullptr;
        }
        whisper_context* loaded = whisper_init_from_file_with_params_no_state(path.c_str(), context);
        if (loaded == nullptr) {
            return nullptr;
        }
        return std::make_shared<CppContext>(loaded, cancelled_);
    }

    std::unique_ptr<WhisperVad> vad_init_from_file(const std::string& path,
                                                   const WhisperVadContextParams& params) override {
        whisper_vad_context_params context = whisper_vad_default_context_params();
        context.n_threads = params.threads;
        context.use_gpu = params.use_gpu;
        context.gpu_device = params.gpu_device;
        if (!loadable(path, GgmlModelKind::voice_activity)) {
            return nullptr;
        }
        whisper_vad_context* loaded = whisper_vad_init_from_file_with_params(path.c_str(), context);
        if (loaded == nullptr) {
            return nullptr;
        }
        return std::make_unique<CppVad>(loaded);
    }

    int lang_max_id() override { return whisper_lang_max_id(); }

    std::optional<std::string> lang_str(int id) override {
        const char* code = whisper_lang_str(id);
        if (code == nullptr) {
            return std::nullopt;
        }
        return std::string(code);
    }

private:
    const std::atomic<bool>& cancelled_;
};

}  // namespace

std::shared_ptr<WhisperApi> whisper_cpp_api(const std::atomic<bool>& cancelled) {
    return std::make_shared<CppApi>(cancelled);
}

}  // namespace quorvale::pipeline::whisper
