/*
 * Transcribes audio chunks on this machine with a whisper.cpp model reached through WhisperApi.
 * make_whisper_transcriber fills in the settings and loads the model; transcribe_source then
 * creates one state, settles the language once and takes the chunks in order, decoding each,
 * cutting it down to speech and transcribing it with the end of earlier text as prompt. A failed
 * load, decode or model call ends the run with its error, while failed speech detection does not.
 * The detected language sits behind a mutex, so it can be read while a run is going on.
 */
#include "pipeline/transcription/local_engine.hpp"

#include <fmt/format.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/failure.hpp"
#include "text/code_point_tail.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;

constexpr int max_default_threads = 8;
// Counted in code points, so the cut cannot split a UTF-8 sequence.
constexpr std::size_t prompt_characters = 200;
// Speech segment times come in hundredths of a second, and 16000 / 100 is 160.
constexpr std::size_t samples_per_hundredth = 160;  // 16 kHz
constexpr std::size_t gap_samples = 1600;           // 0.1 s between speech segments

// A failed call: the engine's reason when the engine itself stopped or was cancelled, else its code.
base::AppError whisper_failure(const WhisperContext& context, int code) {
    if (std::optional<std::string> reason = context.failure()) {
        return base::AppError(Kind::Transcription, fmt::format("Transcription failed: {}", *reason));
    }
    return base::AppError(Kind::Transcription, fmt::format("Transcription failed: whisper/{}", code));
}

base::AppError model_invalid() {
    return base::AppError(Kind::WhisperModelInvalid, "could not load model");
}

// An existing entry that is not a folder, with a UTF-8 name whisper.cpp can open.
bool usable_model_path(const std::filesystem::path& path) {
    std::error_code error;
    // Links are followed, so a link to a model file passes and a link to a folder does not.
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
        return false;
    }
    return text::is_valid_utf8(path.native());
}

// Clamps the result to 0..sample_count, so it can serve as an end position. With 20000 samples,
// 100 gives 16000 and 150 gives 20000 rather than 24000. The limits are compared as doubles
// because casting a double that does not fit the integer type is undefined.
std::size_t sample_index(float hundredths, std::size_t sample_count) {
    const double position = static_cast<double>(hundredths) * samples_per_hundredth;
    if (!(position > 0)) {  // negative and NaN
        return 0;
    }
    if (position >= static_cast<double>(sample_count)) {
        return sample_count;
    }
    return static_cast<std::size_t>(position);
}

// The initial prompt: the end of the latest earlier text that is not empty.
std::optional<std::string> initial_prompt(const std::vector<std::string>& earlier_texts) {
    // A chunk without speech leaves an empty text; walking back past it keeps the prompt from
    // being lost after a silence.
    for (auto text = earlier_texts.rbegin(); text != earlier_texts.rend(); ++text) {
        if (!text->empty()) {
            return std::string(text::last_code_points(*text, prompt_characters));
        }
    }
    return std::nullopt;
}

// The position of the longest chunk of a listing that is not empty.
std::size_t longest_chunk(const std::vector<audio::AudioChunk>& chunks) {
    std::size_t longest = 0;
    for (std::size_t position = 0; position < chunks.size(); ++position) {
        if (chunks[position].duration_ms >= chunks[longest].duration_ms) {  // the last of equal longest ones
            longest = position;
        }
    }
    return longest;
}

}  // namespace

WhisperEngineSettings whisper_engine_settings() {
    WhisperEngineSettings settings;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the CPUs this process may run on, not those of the machine, so a restricted process
    // does not start more threads than it has CPUs. 16 allowed CPUs give 8 threads, 2 give 2, and
    // a failed call gives 4.
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        settings.threads = std::min(CPU_COUNT(&cpus), max_default_threads);
    } else {
        settings.threads = 4;
    }
    return settings;
}

// Segments 0 to 100 and 200 to 300 of a long enough recording give 16000 + 1600 + 16000 = 33600
// samples. No usable segment gives an empty result, which transcribe_source takes as a chunk
// without speech.
std::vector<float> speech_only(const std::vector<float>& samples, const std::vector<VadSegment>& segments) {
    std::vector<float> speech;
    for (const VadSegment& segment : segments) {
        const std::size_t start = sample_index(segment.t0, samples.size());
        const std::size_t end = sample_index(segment.t1, samples.size());
        // Covers empty and reversed segments and those past the end. Skipping them before the gap
        // is added keeps stray silence out.
        if (start >= end) {
            continue;
        }
        if (!speech.empty()) {
            speech.insert(speech.end(), gap_samples, 0.0F);
        }
        speech.insert(speech.end(), samples.begin() + static_cast<std::ptrdiff_t>(start),
                      samples.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return speech;
}

// The context must not be null, as cancel and the failure messages use it unchecked;
// open_whisper_context returns only a loaded one.
WhisperTranscriber::WhisperTranscriber(std::filesystem::path model_path, WhisperEngineSettings settings,
                                       std::shared_ptr<WhisperApi> api,
                                       std::shared_ptr<WhisperContext> context, PcmDecoder decoder)
    : model_path_(std::move(model_path)),
      settings_(std::move(settings)),
      api_(std::move(api)),
      context_(std::move(context)),
      decoder_(std::move(decoder)) {}

void WhisperTranscriber::cancel() {
    // Goes through the context because the state exists only inside transcribe_source.
    context_->cancel();
}

std::optional<std::string> WhisperTranscriber::detected_language() const {
    // The copy is made under the lock, since transcribe_source may be storing a new value on
    // another thread.
    std::lock_guard lock(language_mutex_);
    return detected_language_;
}

// A configured language is returned as it is. For "auto" the longest chunk is decoded and judged,
// as it offers the most audio, and "en" stands in when there is no audio or the engine has no name
// for the id.
base::Result<std::string> WhisperTranscriber::choose_language(WhisperState& state, ChunkSource& chunks,
                                                              int threads) {
    if (settings_.language != "auto") {
        return settings_.language;
    }
    if (chunks.listing().empty()) {
        return std::string("en");
    }
    const audio::AudioChunk& longest = *TRY(chunks.load(longest_chunk(chunks.listing())));
    auto samples = TRY(decoder_(longest.bytes));
    if (samples.empty()) {
        return std::string("en");
    }
    // Detection works on the spectrogram this call leaves in the state, so it has to come first.
    if (const int code = state.pcm_to_mel(samples, threads); code != 0) {
        return base::fail(whisper_failure(*context_, code));
    }
    // Language ids start at 0, so a largest id of 99 needs 100 slots. The max keeps a negative id
    // from turning into a huge size.
    std::vector<float> probabilities(static_cast<std::size_t>(std::max(api_->lang_max_id(), 0)) + 1);
    const int id = state.lang_auto_detect(0, threads, probabilities);
    if (id < 0) {
        return base::fail(whisper_failure(*context_, id));
    }
    std::optional<std::string> language = api_->lang_str(id);
    if (!language || language->empty()) {
        return std::string("en");
    }
    return *language;
}

// Null is an ordinary result, for a model that is not set, not usable or not loaded;
// transcribe_source then sends whole chunks to the model.
std::unique_ptr<WhisperVad> WhisperTranscriber::open_vad() {
    if (!settings_.vad_model_path || !usable_model_path(*settings_.vad_model_path)) {
        return nullptr;
    }
    WhisperVadContextParams params;
    params.threads = voice_activity_threads;
    return api_->vad_init_from_file(settings_.vad_model_path->string(), params);
}

base::Result<std::string> WhisperTranscriber::transcribe_samples(
    WhisperState& state, const std::vector<float>& samples, const std::string& language, int threads,
    const std::vector<std::string>& earlier_texts) {
    WhisperDecodeParams params;
    params.language = language;
    params.threads = threads;
    params.initial_prompt = initial_prompt(earlier_texts);
    if (const int code = state.full(params, samples); code != 0) {
        // Encoder and decoder failures come without a usable code.
        return base::fail(whisper_failure(*context_, code == 7 || code == 8 ? -1 : code));
    }
    std::string joined;
    const int segments = state.segment_count();
    for (int segment = 0; segment < segments; ++segment) {
        const std::optional<std::string> raw = state.segment_text(segment);
        // One unreadable segment fails the whole chunk, so no text with a silent hole is returned.
        if (!raw) {
            return base::fail(whisper_failure(*context_, -1));
        }
        // Invalid bytes are replaced before the text is kept, because it may also become the
        // prompt of a later chunk.
        joined += text::trim(text::utf8_lossy(*raw));
        // Segments " Hi." and " Yes." become "Hi. Yes. ", and the final trim removes the last
        // space.
        joined += ' ';
    }
    return std::string(text::trim(joined));
}

base::Result<std::vector<std::string>> WhisperTranscriber::transcribe_source(ChunkSource& chunks,
                                                                             const ChunkProgress& progress) {
    // One state serves language detection and all chunks, and is released when the run ends.
    const std::unique_ptr<WhisperState> state = context_->init_state();
    if (!state) {
        return base::fail(whisper_failure(*context_, -1));
    }
    const int threads = std::max(settings_.threads, 1);

    auto language = TRY(choose_language(*state, chunks, threads));
    {
        // A configured language is stored here too. The block frees the lock before the long loop,
        // so detected_language does not wait for the transcription.
        std::lock_guard lock(language_mutex_);
        detected_language_ = language;
    }

    const std::unique_ptr<WhisperVad> vad = open_vad();
    const std::size_t count = chunks.listing().size();
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t position = 0; position < count; ++position) {
        const audio::AudioChunk& chunk = *TRY(chunks.load(position));
        auto samples = TRY(decoder_(chunk.bytes));
        if (vad) {
            // Only speech reaches the model; when detection fails the chunk goes whole.
            if (auto segments = vad->segments_from_samples(WhisperVadParams{}, samples)) {
                samples = speech_only(samples, *segments);
            }
        }
        std::string text;
        // Without samples the model is not called, but the empty text is still stored, so texts
        // keeps one entry per chunk in chunk order.
        if (!samples.empty()) {
            // texts holds only earlier chunks at this point, as the current one is added below.
            auto transcribed = TRY(transcribe_samples(*state, samples, language, threads, texts));
            text = std::move(transcribed);
        }
        texts.push_back(std::move(text));
        if (progress) {
            // Called after the text is stored, so the first of 3 chunks reports 1 of 3.
            progress(texts.size(), count);
        }
    }
    return texts;
}

base::Result<std::shared_ptr<WhisperContext>> open_whisper_context(WhisperApi& api,
                                                                   const std::filesystem::path& model_path) {
    if (!usable_model_path(model_path)) {
        return base::fail(model_invalid());
    }
    // Loads the model without a state; each run makes its own through init_state.
    std::shared_ptr<WhisperContext> context = api.init_from_file_no_state(model_path.string(), {});
    if (!context) {
        return base::fail(model_invalid());
    }
    return context;
}

base::Result<std::unique_ptr<WhisperTranscriber>> load_whisper_model(std::shared_ptr<WhisperApi> api,
                                                                     const std::filesystem::path& model_path,
                                                                     WhisperEngineSettings settings,
                                                                     PcmDecoder decoder) {
    // The context is opened before api is moved into the transcriber, as the pointer is empty
    // afterwards.
    auto context = TRY(open_whisper_context(*api, model_path));
    return std::make_unique<WhisperTranscriber>(model_path, std::move(settings), std::move(api),
                                                std::move(context), std::move(decoder));
}

base::Result<std::unique_ptr<Transcriber>> make_whisper_transcriber(std::shared_ptr<WhisperApi> api,
                                                                    const WhisperTranscriberChoice& choice,
                                                                    PcmDecoder decoder) {
    // Checked here because load_whisper_model dereferences the pointer.
    if (!api) {
        return base::fail(Kind::WhisperUnavailable);
    }
    // Only the language and the speech detection model come from the choice; the thread count
    // stays the one derived from the CPUs.
    WhisperEngineSettings settings = whisper_engine_settings();
    settings.language = choice.language;
    settings.vad_model_path = choice.vad_model_path;
    auto transcriber =
        load_whisper_model(std::move(api), choice.model_path, std::move(settings), std::move(decoder));
    if (!transcriber) {
        return base::fail(std::move(transcriber.error()));
    }
    // The result holds the base type, so the pointer is moved out and wrapped again; ownership
    // passes to the caller.
    return std::unique_ptr<Transcriber>(std::move(*transcriber));
}

}  // namespace quorvale::pipeline
