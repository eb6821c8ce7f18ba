/*
 * Exercises the local transcriber against a fake whisper library, so no real model or audio is
 * needed. One Script object is shared by reference between the test and the fakes: they append
 * calls and parameters to it and take their next answers from it, while the fixture's decoder
 * turns chunk bytes into a ramp of samples. A typical test loads a transcriber, fills the script,
 * runs chunks and compares texts, the ordered call list, progress pairs and the detected language.
 * Further tests cover loading, error codes, the clamping of speech segments and default settings.
 */
#include "pipeline/transcription/local_engine.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <numeric>

#include "storage/languages.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;
using Texts = std::vector<std::string>;
using Calls = std::vector<std::string>;

// Everything the fake library was asked, and what it answers next.
struct Script {
    // Entries stand in call order, so comparing the whole list also fixes when things are freed.
    // segment_count, segment_text, segment_times and lang_max_id leave no entry here.
    Calls calls;
    bool context_loads = true;
    std::optional<WhisperContextParams> context_params;
    bool state_available = true;
    int mel_code = 0;
    int detect_result = 2;  // "de"
    int full_code = 0;
    // One entry per full transcription: the segment texts (nothing = a segment without text).
    std::deque<std::vector<std::optional<std::string>>> segments;
    std::vector<WhisperDecodeParams> full_params;
    std::vector<std::vector<float>> full_samples;
    bool vad_loads = true;
    std::optional<WhisperVadContextParams> vad_context_params;
    // One entry per chunk that goes through the detection; an empty deque answers "no speech found".
    std::deque<std::optional<std::vector<VadSegment>>> vad_answers;
    std::vector<WhisperVadParams> vad_params;
    // Raised by the constructor of the fake state and lowered by its destructor, so zero after a
    // call shows that no state was left behind, even when the call failed.
    int states_alive = 0;
};

class FakeState : public WhisperState {
public:
    explicit FakeState(Script& script) : script_(script) { ++script_.states_alive; }
    ~FakeState() override {
        --script_.states_alive;
        script_.calls.push_back("free_state");
    }
    int pcm_to_mel(std::span<const float> samples, int threads) override {
        script_.calls.push_back(fmt::format("pcm_to_mel {} {}", samples.size(), threads));
        return script_.mel_code;
    }
    int lang_auto_detect(int offset_ms, int threads, std::span<float> probabilities) override {
        script_.calls.push_back(
            fmt::format("lang_auto_detect {} {} {}", offset_ms, threads, probabilities.size()));
        return script_.detect_result;
    }
    // Takes one script entry per call, whatever return code is set. With no entry left the call
    // yields zero segments, which gives the chunk an empty text rather than a failure. The samples
    // are copied, since the span does not own them.
    int full(const WhisperDecodeParams& params, std::span<const float> samples) override {
        script_.calls.push_back(fmt::format("full {}", samples.size()));
        script_.full_params.push_back(params);
        script_.full_samples.emplace_back(samples.begin(), samples.end());
        current_.clear();
        if (!script_.segments.empty()) {
            current_ = script_.segments.front();
            script_.segments.pop_front();
        }
        return script_.full_code;
    }
    int segment_count() override { return static_cast<int>(current_.size()); }
    std::optional<std::string> segment_text(int segment) override {
        // at() throws for an index outside the last result, so asking beyond segment_count() fails
        // the test instead of reading past the vector.
        return current_.at(static_cast<std::size_t>(segment));
    }
    SegmentTimes segment_times(int) override { return {}; }

private:
    // The script belongs to the fixture and has to outlive the fakes, since the destructors of
    // state, context and voice activity model still write to it.
    Script& script_;
    std::vector<std::optional<std::string>> current_;
};

class FakeContext : public WhisperContext {
public:
    explicit FakeContext(Script& script) : script_(script) {}
    ~FakeContext() override { script_.calls.push_back("free_context"); }
    std::unique_ptr<WhisperState> init_state() override {
        script_.calls.push_back("init_state");
        if (!script_.state_available) {
            return nullptr;
        }
        return std::make_unique<FakeState>(script_);
    }

private:
    Script& script_;
};

class FakeVad : public WhisperVad {
public:
    explicit FakeVad(Script& script) : script_(script) {}
    ~FakeVad() override { script_.calls.push_back("vad_free"); }
    std::optional<std::vector<VadSegment>> segments_from_samples(const WhisperVadParams& params,
                                                                 std::span<const float> samples) override {
        script_.calls.push_back(fmt::format("vad_segments {}", samples.size()));
        script_.vad_params.push_back(params);
        // An empty deque and a scripted nullopt are different answers: the first is a pass that
        // found no speech, the second a pass that failed. The engine skips the chunk in one case
        // and transcribes all of it in the other.
        if (script_.vad_answers.empty()) {
            return std::vector<VadSegment>{};
        }
        auto answer = script_.vad_answers.front();
        script_.vad_answers.pop_front();
        return answer;
    }

private:
    Script& script_;
};

class FakeWhisperApi : public WhisperApi {
public:
    explicit FakeWhisperApi(Script& script) : script_(script) {}
    std::shared_ptr<WhisperContext> init_from_file_no_state(const std::string& path,
                                                            const WhisperContextParams& params) override {
        script_.calls.push_back("init_from_file " + std::filesystem::path(path).filename().string());
        script_.context_params = params;
        if (!script_.context_loads) {
            return nullptr;
        }
        return std::make_shared<FakeContext>(script_);
    }
    std::unique_ptr<WhisperVad> vad_init_from_file(const std::string& path,
                                                   const WhisperVadContextParams& params) override {
        script_.calls.push_back(
            fmt::format("vad_init {} {}", std::filesystem::path(path).filename().string(), params.threads));
        script_.vad_context_params = params;
        if (!script_.vad_loads) {
            return nullptr;
        }
        return std::make_unique<FakeVad>(script_);
    }
    int lang_max_id() override { return static_cast<int>(storage::LANGUAGES.size()) - 1; }
    std::optional<std::string> lang_str(int id) override {
        script_.calls.push_back(fmt::format("lang_str {}", id));
        if (id < 0 || id >= static_cast<int>(storage::LANGUAGES.size())) {
            return std::nullopt;
        }
        return std::string(storage::LANGUAGES[static_cast<std::size_t>(id)].code);
    }

private:
    Script& script_;
};

// A chunk whose bytes name it and the number of samples the fake decoder makes of it ("bad" fails).
audio::AudioChunk chunk(std::string name, std::size_t samples, std::uint64_t duration_ms = 120000) {
    // A chunk named a with 100 samples becomes the bytes a:100, which decode() splits again at the
    // colon. The duration is set apart from the sample count, so a test can decide freely which
    // chunk is the longest.
    const std::string bytes = fmt::format("{}:{}", name, samples);
    return {audio::ChunkBytes(bytes.begin(), bytes.end()), 0, 0, duration_ms};
}

// Fixture that owns the script, the model files and the records of decoding and progress. Both
// model files really exist, because a missing path or a directory is turned down before the
// library is asked.
class LocalEngine : public ::testing::Test {
protected:
    LocalEngine() {
        testing::write_file(model_path(), "model");
        testing::write_file(vad_path(), "vad");
    }

    std::filesystem::path model_path() const { return dir_ / "ggml-test.bin"; }
    std::filesystem::path vad_path() const { return dir_ / "ggml-silero.bin"; }

    // Loads a transcriber through the fake library with the fixture's decoder. The list of calls
    // is cleared afterwards, so expected lists start with the run and not with init_from_file; the
    // other script fields keep what earlier runs left in them.
    std::unique_ptr<WhisperTranscriber> load(std::string language = "en", int threads = 4,
                                             std::optional<std::filesystem::path> vad = std::nullopt) {
        WhisperEngineSettings settings;
        settings.language = std::move(language);
        settings.threads = threads;
        settings.vad_model_path = std::move(vad);
        auto loaded =
            load_whisper_model(std::make_shared<FakeWhisperApi>(script_), model_path(), settings,
                               [this](std::span<const std::uint8_t> bytes) { return decode(bytes); });
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns something.
        EXPECT_TRUE(loaded.has_value());
        script_.calls.clear();
        return loaded.has_value() ? std::move(*loaded) : nullptr;
    }

    base::Result<std::vector<std::string>> run(WhisperTranscriber& transcriber,
                                               const std::vector<audio::AudioChunk>& chunks) {
        return transcriber.transcribe_chunks(
            chunks, [this](std::uint64_t done, std::uint64_t total) { progress_.emplace_back(done, total); });
    }

    base::Result<std::vector<float>> decode(std::span<const std::uint8_t> bytes) {
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t colon = text.find(':');
        const std::string name = text.substr(0, colon);
        // Noted before the failure check, so a failing chunk is listed too. The list also shows
        // when a chunk is decoded twice, once for the detection and once for its transcription.
        decoded_.push_back(name);
        if (name == "bad") {
            return base::fail(Kind::AudioInvalid, "AAC decode failed");
        }
        std::vector<float> samples(std::stoul(text.substr(colon + 1)));
        // Each sample holds its own index, so a test can tell from a value where in the chunk it
        // came from. A float keeps whole numbers exactly up to 16777216, far above the 80000
        // samples used here.
        std::iota(samples.begin(), samples.end(), 0.0F);
        return samples;
    }

    // Calls of the fake library, without the ones every call makes at its ends.
    Calls inner_calls() const {
        Calls calls;
        for (const std::string& call : script_.calls) {
            if (call != "init_state" && call != "free_state") {
                calls.push_back(call);
            }
        }
        return calls;
    }

    testing::TempDir dir_;
    Script script_;
    Texts decoded_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
};

// With no chunk there is nothing to detect from, so the run settles on English by itself. Before
// the run, auto has no detected language at all.
TEST_F(LocalEngine, AutoWithoutChunksIsEnglishWithoutDetection) {
    auto transcriber = load("auto");
    EXPECT_EQ(transcriber->detected_language(), std::nullopt);
    auto texts = run(*transcriber, {});
    ASSERT_TRUE(texts.has_value());
    EXPECT_TRUE(texts->empty());
    EXPECT_EQ(transcriber->detected_language(), "en");
    EXPECT_EQ(script_.calls, (Calls{"init_state", "free_state"}));
    EXPECT_TRUE(progress_.empty());
}

// Chunks a and b share the longest duration, 120000, and the later one, b, is chosen. It is
// therefore decoded first for the detection and once more in its turn: b, a, b, c. Id 2 is looked
// up once as de, and that code goes into all three transcriptions. The numbers after
// lang_auto_detect are offset, threads and buffer size.
TEST_F(LocalEngine, DetectsTheLanguageOnTheLastOfTheLongestChunks) {
    auto transcriber = load("auto", 3);
    script_.segments = {{" eins"}, {" zwei"}, {" drei"}};
    auto texts = run(*transcriber, {chunk("a", 100, 120000), chunk("b", 200, 120000), chunk("c", 50, 40000)});
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, (Texts{"eins", "zwei", "drei"}));
    EXPECT_EQ(decoded_, (Texts{"b", "a", "b", "c"}));
    EXPECT_EQ(script_.calls, (Calls{"init_state", "pcm_to_mel 200 3", "lang_auto_detect 0 3 100",
                                    "lang_str 2", "full 100", "full 200", "full 50", "free_state"}));
    EXPECT_EQ(transcriber->detected_language(), "de");
    for (const WhisperDecodeParams& params : script_.full_params) {
        EXPECT_EQ(params.language, "de");
    }
}

TEST_F(LocalEngine, DetectionOfSilenceOrAnUnknownIdFallsBackToEnglish) {
    {
        auto transcriber = load("auto");
        // A chunk of zero samples reaches neither the detection nor the transcription and still
        // gets an empty text, so the list of texts stays as long as the list of chunks.
        auto texts = run(*transcriber, {chunk("empty", 0)});
        ASSERT_TRUE(texts.has_value());
        EXPECT_EQ(*texts, (Texts{""}));
        EXPECT_EQ(transcriber->detected_language(), "en");
        EXPECT_EQ(inner_calls(), Calls{});
    }
    // The first transcriber is gone by now, so its free_context entry is wiped with the rest. Id
    // 500 lies outside the language table, lang_str answers nullopt and the language becomes en.
    script_ = Script{};
    script_.detect_result = 500;
    auto transcriber = load("auto");
    ASSERT_TRUE(run(*transcriber, {chunk("a", 10)}).has_value());
    EXPECT_EQ(transcriber->detected_language(), "en");
    EXPECT_EQ(script_.full_params.at(0).language, "en");
}

TEST_F(LocalEngine, AGivenLanguageSkipsDetection) {
    auto transcriber = load("de");
    ASSERT_TRUE(run(*transcriber, {chunk("a", 10)}).has_value());
    EXPECT_EQ(inner_calls(), (Calls{"full 10"}));
    EXPECT_EQ(decoded_, (Texts{"a"}));
    EXPECT_EQ(transcriber->detected_language(), "de");
}

TEST_F(LocalEngine, FullTranscriptionParametersAndTheCarriedPrompt) {
    auto transcriber = load("fr", 6);
    // 50 x and 200 y make 250 characters. The last assertion expects only the 200 y as the next
    // prompt, so a long text is carried with its end and not its beginning.
    const std::string long_text = std::string(50, 'x') + std::string(200, 'y');
    script_.segments = {{" first text"}, {}, {" third"}, {long_text}};
    auto texts = run(*transcriber, {chunk("a", 10), chunk("b", 10), chunk("c", 10), chunk("d", 10)});
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, (Texts{"first text", "", "third", long_text}));

    ASSERT_EQ(script_.full_params.size(), 4U);
    WhisperDecodeParams expected;
    expected.language = "fr";
    expected.threads = 6;
    EXPECT_EQ(script_.full_params[0], expected);  // greedy best-of 1, printing off, suppression on, no prompt
    EXPECT_EQ(script_.full_params[1].initial_prompt, "first text");
    EXPECT_EQ(script_.full_params[2].initial_prompt, "first text");  // the empty second text is passed over
    EXPECT_EQ(script_.full_params[3].initial_prompt, "third");
    transcriber = load("fr", 6);
    script_.segments = {{long_text}, {"next"}};
    ASSERT_TRUE(run(*transcriber, {chunk("a", 10), chunk("b", 10)}).has_value());
    // full_params still holds the four entries of the first run, hence back() for the second chunk
    // of the new one.
    EXPECT_EQ(script_.full_params.back().initial_prompt, std::string(200, 'y'));
}

TEST_F(LocalEngine, SegmentTextsAreTrimmedAndJoinedWithOneSpace) {
    auto transcriber = load();
    // The bytes E2 82 begin a three-byte UTF-8 character that is never completed; they come out as
    // one replacement character, EF BF BD. The blank second segment adds no trailing space.
    script_.segments = {{" Hello.", " World.  "}, {"\xE2\x82 broken", "  "}};
    auto texts = run(*transcriber, {chunk("a", 10), chunk("b", 10)});
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, (Texts{"Hello. World.", "\xEF\xBF\xBD broken"}));
    EXPECT_EQ(progress_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {2, 2}}));
}

TEST_F(LocalEngine, VoiceActivityKeepsOnlySpeechWithAGapBetweenSegments) {
    auto transcriber = load("en", 2, vad_path());
    // Segment times are in hundredths of a second and the audio has 16000 samples a second, so one
    // unit is 160 samples. 100 to 200 gives samples 16000 to 31999, and 300 to 350 gives 48000 to
    // 55999. With a gap of 1600 zeros between them the speech is 16000 + 1600 + 8000 = 25600
    // samples.
    script_.vad_answers = {std::vector<VadSegment>{{100.0F, 200.0F}, {300.0F, 350.0F}}};
    script_.segments = {{"speech"}};
    ASSERT_TRUE(run(*transcriber, {chunk("a", 80000)}).has_value());
    EXPECT_EQ(inner_calls(),
              (Calls{"vad_init ggml-silero.bin 1", "vad_segments 80000", "full 25600", "vad_free"}));
    ASSERT_EQ(script_.full_samples.size(), 1U);
    const std::vector<float>& speech = script_.full_samples[0];
    EXPECT_EQ(speech[0], 16000.0F);
    EXPECT_EQ(speech[15999], 31999.0F);
    EXPECT_EQ(speech[16000], 0.0F);
    EXPECT_EQ(speech[17599], 0.0F);
    EXPECT_EQ(speech[17600], 48000.0F);
    EXPECT_EQ(speech.back(), 55999.0F);
    EXPECT_EQ(script_.vad_params.at(0), WhisperVadParams{});
    // The pass keeps to its own thread count whatever the speech model's.
    EXPECT_EQ(script_.vad_context_params, (WhisperVadContextParams{voice_activity_threads, false, 0}));
    EXPECT_EQ(script_.full_params.at(0).threads, 2);
}

TEST_F(LocalEngine, ASilentChunkGivesAnEmptyTextWithoutTranscriptionButWithProgress) {
    auto transcriber = load("en", 4, vad_path());
    // The first answer finds no speech, so full is not called for that chunk and the scripted text
    // goes to the second one, where 0 to 1 is 160 samples. The model is opened once for both
    // chunks, and the empty text leaves the second without a prompt.
    script_.vad_answers = {std::vector<VadSegment>{}, std::vector<VadSegment>{{0.0F, 1.0F}}};
    script_.segments = {{"after silence"}};
    auto texts = run(*transcriber, {chunk("silent", 16000), chunk("b", 16000)});
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, (Texts{"", "after silence"}));
    EXPECT_EQ(inner_calls(), (Calls{"vad_init ggml-silero.bin 1", "vad_segments 16000", "vad_segments 16000",
                                    "full 160", "vad_free"}));
    EXPECT_EQ(progress_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(script_.full_params.at(0).initial_prompt, std::nullopt);
}

// At 160 samples a unit, -5 to 2 is cut to samples 0 to 320, and 5 to 99 to samples 800 to 1000,
// so 200 remain. Segments of zero or negative length give nothing. A start of 7 is sample 1120,
// beyond the 1000 there are, and must add neither speech nor the 1600 samples of gap.
TEST_F(LocalEngine, SpeechSegmentsAreClampedToTheSamples) {
    const std::vector<float> samples(1000, 1.0F);
    EXPECT_EQ(speech_only(samples, {{-5.0F, 2.0F}}).size(), 320U);
    EXPECT_EQ(speech_only(samples, {{5.0F, 99.0F}}).size(), 200U);
    EXPECT_EQ(speech_only(samples, {{3.0F, 3.0F}, {4.0F, 2.0F}}).size(), 0U);
    EXPECT_EQ(speech_only(samples, {{0.0F, 1.0F}, {7.0F, 99.0F}}).size(),
              160U);  // past the end: no gap either
    EXPECT_EQ(speech_only(samples, {{0.0F, 1.0F}, {2.0F, 3.0F}}).size(), 160U + 1600U + 160U);
}

// A failed pass must not lose speech, so all 500 samples are transcribed, unlike after a pass that
// answers with no segments.
TEST_F(LocalEngine, AFailedDetectionPassTranscribesTheWholeChunk) {
    auto transcriber = load("en", 4, vad_path());
    script_.vad_answers = {std::nullopt};
    ASSERT_TRUE(run(*transcriber, {chunk("a", 500)}).has_value());
    EXPECT_EQ(inner_calls(),
              (Calls{"vad_init ggml-silero.bin 1", "vad_segments 500", "full 500", "vad_free"}));
}

TEST_F(LocalEngine, AnUnusableVoiceActivityModelIsNoError) {
    // Neither a missing file nor a directory reaches vad_init. A file the library itself refuses
    // does, but leaves nothing to free, so vad_free does not appear.
    std::filesystem::create_directory(dir_ / "folder.bin");
    for (const auto& vad : {dir_ / "missing.bin", dir_ / "folder.bin"}) {
        auto transcriber = load("en", 4, vad);
        auto texts = run(*transcriber, {chunk("a", 500)});
        ASSERT_TRUE(texts.has_value()) << vad;
        EXPECT_EQ(inner_calls(), (Calls{"full 500"})) << vad;
    }
    script_.vad_loads = false;
    auto transcriber = load("en", 4, vad_path());
    ASSERT_TRUE(run(*transcriber, {chunk("a", 500)}).has_value());
    EXPECT_EQ(inner_calls(), (Calls{"vad_init ggml-silero.bin 1", "full 500"}));
}

TEST_F(LocalEngine, ThreadsBelowOneBehaveAsOne) {
    for (const int threads : {0, -3}) {
        auto transcriber = load("auto", threads, vad_path());
        script_.vad_answers = {std::nullopt};
        ASSERT_TRUE(run(*transcriber, {chunk("a", 10)}).has_value());
        // Entry 0 is init_state. Counts of 0 and -3 both reach the library as 1, in the mel step,
        // the detection and the transcription.
        EXPECT_EQ(script_.calls[1], "pcm_to_mel 10 1");
        EXPECT_EQ(script_.calls[2], "lang_auto_detect 0 1 100");
        EXPECT_EQ(script_.vad_context_params->threads, 1);
        EXPECT_EQ(script_.full_params.back().threads, 1);
    }
}

// One way for the library to fail, and the number expected in the error text. arrange changes the
// script after the transcriber is loaded, so loading itself is not disturbed.
struct FailureCase {
    const char* name;
    void (*arrange)(Script&);
    std::string language;
    int expected_code;

    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class LocalEngineFailure : public LocalEngine, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LocalEngineFailure, MapsTheReturnCode) {
    const FailureCase& row = GetParam();
    auto transcriber = load(row.language);
    script_.segments = {{"first"}, {"second"}};
    // Runs after the two default segments are set, because no_segment_text replaces them; the
    // other way round its missing text would be overwritten.
    row.arrange(script_);
    auto texts = run(*transcriber, {chunk("a", 10), chunk("b", 10)});
    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error(),
              base::AppError(Kind::Transcription,
                             fmt::format("Transcription failed: whisper/{}", row.expected_code)));
    EXPECT_EQ(script_.states_alive, 0);
}

void no_state(Script& s) {
    s.state_available = false;
}
void mel(Script& s) {
    s.mel_code = -3;
}
void mel_minus_one(Script& s) {
    s.mel_code = -1;
}
void detect(Script& s) {
    s.detect_result = -7;
}
void full_generic(Script& s) {
    s.full_code = -6;
}
void full_positive(Script& s) {
    s.full_code = 3;
}
void full_encode(Script& s) {
    s.full_code = 7;
}
void full_decode(Script& s) {
    s.full_code = 8;
}
void full_minus_one(Script& s) {
    s.full_code = -1;
}
void no_segment_text(Script& s) {
    s.segments = {{"ok", std::nullopt}};
}

// Codes such as -6 or 3 pass through unchanged, but 7 and 8 from the transcription are reported as
// -1. Failures without a code of their own, no state and a segment without text, also give -1. The
// mel and detection rows need auto, since a given language skips both steps.
INSTANTIATE_TEST_SUITE_P(Codes, LocalEngineFailure,
                         ::testing::Values(FailureCase{"no_state", no_state, "en", -1},
                                           FailureCase{"mel", mel, "auto", -3},
                                           FailureCase{"mel_minus_one", mel_minus_one, "auto", -1},
                                           FailureCase{"detection", detect, "auto", -7},
                                           FailureCase{"full_generic", full_generic, "en", -6},
                                           FailureCase{"full_positive", full_positive, "en", 3},
                                           FailureCase{"full_encode", full_encode, "en", -1},
                                           FailureCase{"full_decode", full_decode, "en", -1},
                                           FailureCase{"full_minus_one", full_minus_one, "en", -1},
                                           FailureCase{"segment_without_text", no_segment_text, "en", -1}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// The second chunk has a segment without text, so only the first is reported, as 1 of 3, and the
// third never reaches the library: two transcriptions in all. free_state as the last entry means
// the voice activity model is freed before the state.
TEST_F(LocalEngine, TheFirstFailureEndsTheCallWithoutProgressForIt) {
    auto transcriber = load("auto", 4, vad_path());
    script_.vad_answers = {std::nullopt, std::nullopt};
    script_.segments = {{"first"}, {"second", std::nullopt}};
    auto texts = run(*transcriber, {chunk("a", 10), chunk("b", 10), chunk("c", 10)});
    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error().message(), "Transcription failed: whisper/-1");
    EXPECT_EQ(progress_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}}));
    EXPECT_EQ(transcriber->detected_language(), "de");  // kept although the call failed later
    EXPECT_EQ(script_.calls.back(), "free_state");
    EXPECT_NE(std::find(script_.calls.begin(), script_.calls.end(), "vad_free"), script_.calls.end());
    EXPECT_EQ(script_.full_params.size(), 2U);
}

TEST_F(LocalEngine, DecodingErrorsPassUnchanged) {
    const base::AppError decode_error(Kind::AudioInvalid, "AAC decode failed");
    {
        auto transcriber = load("auto");
        // The chunk bad lasts 5000 against 1000, so the detection picks it, and its decoding error
        // ends the run before a language is set.
        auto texts = run(*transcriber, {chunk("a", 10, 1000), chunk("bad", 10, 5000)});
        ASSERT_FALSE(texts.has_value());
        EXPECT_EQ(texts.error(), decode_error);
        EXPECT_EQ(transcriber->detected_language(), std::nullopt);  // detection never finished
    }
    auto transcriber = load("en");
    // With a given language the chunks are decoded in turn: a succeeds and is reported, bad ends
    // the run with the decoder's own error, and c is not reached.
    script_.segments = {{"first"}};
    auto texts = run(*transcriber, {chunk("a", 10), chunk("bad", 10), chunk("c", 10)});
    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error(), decode_error);
    EXPECT_EQ(progress_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}}));
    EXPECT_EQ(script_.states_alive, 0);
}

TEST_F(LocalEngine, LoadingOpensTheModelOnTheProcessorAndFreesItWithTheTranscriber) {
    auto api = std::make_shared<FakeWhisperApi>(script_);
    // The decoder is an empty function here; that works only as long as no chunk is transcribed.
    auto loaded = load_whisper_model(api, model_path(), {}, {});
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ((*loaded)->model_path(), model_path());
    EXPECT_EQ(script_.context_params, WhisperContextParams{});
    EXPECT_FALSE(script_.context_params->use_gpu);
    EXPECT_FALSE(script_.context_params->flash_attn);
    EXPECT_EQ(script_.context_params->dtw_mem_size, 128U * 1024 * 1024);
    // Destroying the transcriber must release the model although the api object is still alive.
    loaded->reset();
    EXPECT_EQ(script_.calls, (Calls{"init_from_file ggml-test.bin", "free_context"}));
}

TEST_F(LocalEngine, ModelsThatCannotBeLoadedAreInvalid) {
    const base::AppError invalid(Kind::WhisperModelInvalid, "could not load model");
    EXPECT_EQ(invalid.message(), "The local transcription model could not be loaded: could not load model");
    auto api = std::make_shared<FakeWhisperApi>(script_);
    std::filesystem::create_directory(dir_ / "folder.bin");
    for (const auto& path : {dir_ / "folder.bin", dir_ / "missing.bin", dir_ / "bad-\xFF.bin"}) {
        // This file exists, but its name holds the byte FF, which UTF-8 never uses, so the path is
        // refused just like the folder and the missing file.
        if (path.filename() == "bad-\xFF.bin") {
            testing::write_file(path, "model");
        }
        auto loaded = load_whisper_model(api, path, {}, {});
        ASSERT_FALSE(loaded.has_value()) << path;
        EXPECT_EQ(loaded.error(), invalid) << path;
    }
    EXPECT_EQ(script_.calls, Calls{});  // refused before whisper.cpp sees the path
    // From here the path is accepted and the library itself gives back null; the caller sees the
    // same error.
    script_.context_loads = false;
    auto loaded = load_whisper_model(api, model_path(), {}, {});
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), invalid);
}

TEST_F(LocalEngine, TheTranscriberChoiceSetsLanguageAndVoiceActivityModel) {
    const WhisperTranscriberChoice choice{model_path(), "it", vad_path()};
    EXPECT_EQ(make_whisper_transcriber(nullptr, choice, {}).error(),
              base::AppError(Kind::WhisperUnavailable));
    auto made = make_whisper_transcriber(std::make_shared<FakeWhisperApi>(script_), choice, {});
    ASSERT_TRUE(made.has_value());
    // The cast is needed to reach settings() through the pointer the factory returns. The thread
    // count is not part of the choice and has to match the default settings.
    auto* whisper = dynamic_cast<WhisperTranscriber*>(made->get());
    ASSERT_NE(whisper, nullptr);
    EXPECT_EQ(whisper->settings().language, "it");
    EXPECT_EQ(whisper->settings().vad_model_path, vad_path());
    EXPECT_EQ(whisper->settings().threads, whisper_engine_settings().threads);
}

TEST(WhisperEngineSettings, DefaultsUseAtMostEightThreads) {
    const WhisperEngineSettings settings = whisper_engine_settings();
    EXPECT_EQ(settings.language, "auto");
    EXPECT_EQ(settings.vad_model_path, std::nullopt);
    EXPECT_GE(settings.threads, 1);
    EXPECT_LE(settings.threads, 8);
}

}  // namespace
}  // namespace quorvale::pipeline
