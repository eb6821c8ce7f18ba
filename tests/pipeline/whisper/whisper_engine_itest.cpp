// The real speech engine: whisper.cpp in its helper process, on tiny models generated at test time, with
// espeak-ng speech. The generated model's text is garbage; what is checked is everything around it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <numeric>
#include <sstream>
#include <thread>

#include "audio/capture_session.hpp"
#include "audio/chunk.hpp"
#include "audio/decode.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "base/fd_io.hpp"
#include "fakes/fake_audio_source.hpp"
#include "fakes/memory_key_store.hpp"
#include "fakes/recording_event_sink.hpp"
#include "json/json.hpp"
#include "pipeline/run/pipeline_run.hpp"
#include "pipeline/transcription/local_engine.hpp"
#include "pipeline/whisper/whisper_helper.hpp"
#include "pipeline/whisper/whisper_process.hpp"
#include "pipeline/whisper/whisper_protocol.hpp"
#include "platform/child_process.hpp"
#include "storage/languages.hpp"
#include "storage/m4a_duration.hpp"
#include "support/m4a_files.hpp"
#include "support/memory_log_sink.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"
#include "support/whisper_models.hpp"

namespace quorvale::pipeline {
namespace {

namespace fs = std::filesystem;
using Kind = base::AppError::Kind;
using testing::ModelDamage;

// Whisper works at 16 kHz, a third of this rate, which is why helpers below take every third
// sample of the speech.
constexpr std::uint32_t recording_rate = 48000;

// The engine gets its M4A decoder from outside; the tests hand it the real one, so each chunk goes
// through true AAC decoding on its way to the model.
PcmDecoder decoder() {
    return [](std::span<const std::uint8_t> m4a) { return audio::decode_m4a_to_pcm16k(m4a); };
}

// Dereferences without a check. SetUp asserts that the material exists before a test body runs, so
// call this only from tests of the fixture below or from their helpers.
const testing::WhisperTestMaterial& material() {
    return *testing::whisper_test_material();
}

// Few threads: the tests run beside each other.
WhisperEngineSettings engine_settings(std::string language = "auto",
                                      std::optional<fs::path> vad = std::nullopt) {
    // Settings not named here keep their defaults. Without a `vad` path no voice-activity model is
    // asked for.
    WhisperEngineSettings settings;
    settings.language = std::move(language);
    settings.vad_model_path = std::move(vad);
    settings.threads = 2;
    return settings;
}

// Gives each test the helper's path, a scratch folder, a log it can read and an API that runs
// whisper.cpp in the helper process. Tests either go through `api`, as the program does, or start
// the helper themselves with `helper`.
class WhisperEngine : public ::testing::Test {
protected:
    // A build without the helper skips, but a build that has it and cannot make its models or
    // speech fails, so broken test material does not pass for a skip. The API comes last because
    // it needs the helper's path.
    void SetUp() override {
        const auto found = testing::whisper_helper();
        if (!found) {
            GTEST_SKIP() << "this build has no whisper.cpp";
        }
        helper = *found;
        ASSERT_TRUE(testing::whisper_test_material()) << "the test models or speech could not be made";
        api = std::make_shared<ProcessWhisperApi>(
            helper, std::make_shared<base::Redactor>(std::make_unique<testing::MemoryLogSink>(log)));
    }

    // The speech, `copies` times over with a second of silence after each, cut into chunks of `chunk_ms`.
    std::vector<audio::AudioChunk> chunks(int copies, std::uint64_t chunk_ms) {
        // One second of silence is recording_rate zeros. The samples are encoded to a real M4A
        // file and cut by the program's own chunker. A failed cut is recorded as a test failure
        // and gives an empty list, which is why several callers assert a smallest count before
        // they go on.
        std::vector<float> samples;
        for (int copy = 0; copy < copies; ++copy) {
            samples.insert(samples.end(), material().speech.begin(), material().speech.end());
            samples.insert(samples.end(), recording_rate, 0.0F);
        }
        const auto bytes = testing::encode_m4a(scratch / "speech.m4a", samples, recording_rate);
        auto cut = audio::chunk_m4a(bytes, chunk_ms, {});
        EXPECT_TRUE(cut) << cut.error().text_form();
        return cut ? std::move(*cut) : std::vector<audio::AudioChunk>{};
    }

    std::unique_ptr<WhisperTranscriber> transcriber(std::string language = "auto",
                                                    std::optional<fs::path> vad = std::nullopt) {
        // Loads through the same function as the pipeline test's provider. On failure the reason
        // is recorded and null is returned, so callers must assert on the pointer before they use
        // it.
        auto made = load_whisper_model(api, material().speech_model,
                                       engine_settings(std::move(language), std::move(vad)), decoder());
        EXPECT_TRUE(made) << made.error().text_form();
        return made ? std::move(*made) : nullptr;
    }

    std::string log_text() {
        // The text is copied under the mutex, so the caller can search the copy without holding
        // the lock.
        std::lock_guard lock(log->mutex);
        return log->text;
    }

    fs::path helper;
    testing::TempDir scratch;
    // Shared state: each redactor owns a sink of its own, and all those sinks write into this one
    // text, which log_text reads. A test can therefore build a second API or redactor and still
    // find its lines here.
    std::shared_ptr<testing::MemoryLogSink::State> log = std::make_shared<testing::MemoryLogSink::State>();
    std::shared_ptr<ProcessWhisperApi> api;
};

TEST_F(WhisperEngine, LanguageIdsFollowTheLanguageTable) {
    // The helper prints one code per line in the order of its ids, so one comparison of the whole
    // output checks the count, the order and the spelling.
    const testing::ProgramOutput output = testing::run_program({helper.string(), "--languages"});
    ASSERT_EQ(output.exit_code, 0) << output.err;
    std::string expected;
    for (const storage::LanguageEntry& language : storage::LANGUAGES) {
        expected += std::string(language.code) + "\n";
    }
    EXPECT_EQ(output.out, expected);
    EXPECT_EQ(api->lang_max_id() + 1, static_cast<int>(storage::LANGUAGES.size()));
}

TEST_F(WhisperEngine, AMissingModelLoadsNothing) {
    EXPECT_EQ(api->init_from_file_no_state("/nonexistent/ggml-none.bin", {}), nullptr);
    EXPECT_EQ(api->vad_init_from_file("/nonexistent/ggml-silero.bin", {}), nullptr);
}

TEST_F(WhisperEngine, AModelGivesStatesThatOutliveItsHandle) {
    // The context is a handle to a model that lives in the helper process, so this also covers how
    // long the helper has to stay up: as long as a state is still in use.
    auto context = api->init_from_file_no_state(material().speech_model.string(), {});
    ASSERT_NE(context, nullptr);
    auto first = context->init_state();
    auto second = context->init_state();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    context.reset();  // states keep what they need of the context
    EXPECT_EQ(first->segment_count(), 0);
    // One second of silence at 16 kHz. Asking the second state to compute something shows that it
    // still reaches its model after the handle is gone; a count of segments alone would not need
    // the model. Zero means success.
    std::vector<float> samples(16000, 0.0F);
    EXPECT_EQ(second->pcm_to_mel(samples, 1), 0);
}

TEST_F(WhisperEngine, AGeneratedModelTranscribesEveryChunk) {
    const auto pieces = chunks(2, 4000);
    // With fewer chunks the order of the progress calls would prove little.
    ASSERT_GE(pieces.size(), 3u);
    auto engine = transcriber();
    ASSERT_NE(engine, nullptr);
    std::vector<std::uint64_t> reported;
    const auto texts = engine->transcribe_chunks(pieces, [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, pieces.size());
        reported.push_back(done);
    });
    ASSERT_TRUE(texts) << texts.error().text_form();
    EXPECT_EQ(texts->size(), pieces.size());
    // Progress must run 1, 2, 3 up to the number of chunks: one call for each finished chunk, none
    // left out, repeated or out of order.
    std::vector<std::uint64_t> expected(pieces.size());
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(reported, expected);
    // Garbage, but some: the model runs on the speech.
    EXPECT_TRUE(
        std::any_of(texts->begin(), texts->end(), [](const std::string& text) { return !text.empty(); }));
    // The language was left at auto, so the engine has to name one. Which one a generated model
    // picks says nothing, so the test asks only that it is a code of the table.
    const auto language = engine->detected_language();
    ASSERT_TRUE(language);
    EXPECT_TRUE(std::any_of(storage::LANGUAGES.begin(), storage::LANGUAGES.end(),
                            [&](const storage::LanguageEntry& entry) { return entry.code == *language; }))
        << *language;

    // A second call on the same model reuses its helper.
    EXPECT_TRUE(engine->transcribe_chunks({pieces.front()}, {}));
}

TEST_F(WhisperEngine, SegmentTimesStayInsideTheirSamples) {
    auto context = api->init_from_file_no_state(material().speech_model.string(), {});
    ASSERT_NE(context, nullptr);
    auto state = context->init_state();
    ASSERT_NE(state, nullptr);
    // Three seconds at 16 kHz, made from every third sample of the 48 kHz speech: sample 1 comes
    // from position 3, sample 2 from position 6. The modulo starts the speech over if it is
    // shorter than three seconds.
    std::vector<float> samples(3 * 16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = material().speech[(i * 3) % material().speech.size()];
    }
    WhisperDecodeParams params;
    params.language = "en";
    params.threads = 2;
    ASSERT_EQ(state->full(params, samples), 0);
    EXPECT_EQ(state->segment_text(0), " w905");  // what the generated model always says
    ASSERT_GT(state->segment_count(), 0);
    // The last segment is the one at risk, since whisper.cpp can set its end past the samples.
    // 48000 samples are 300 hundredths of a second, and no end may lie beyond that.
    for (int segment = 0; segment < state->segment_count(); ++segment) {
        const SegmentTimes times = state->segment_times(segment);
        EXPECT_LE(times.t0, times.t1) << segment;
        EXPECT_LE(times.t1, 300) << segment;  // 3 s in hundredths
        EXPECT_TRUE(state->segment_text(segment)) << segment;
    }
}

TEST_F(WhisperEngine, VoiceActivityDecidesWhatReachesTheModel) {
    const auto pieces = chunks(1, 4000);
    ASSERT_GE(pieces.size(), 2u);
    // A model that hears no speech anywhere: every chunk is empty, without a transcription, and still
    // counted.
    auto deaf = transcriber("en", material().vad_silence);
    ASSERT_NE(deaf, nullptr);
    // Keeps only the latest count, which is enough to see that progress reached the last chunk
    // although nothing was transcribed.
    std::uint64_t reported = 0;
    const auto silent =
        deaf->transcribe_chunks(pieces, [&](std::uint64_t done, std::uint64_t) { reported = done; });
    ASSERT_TRUE(silent) << silent.error().text_form();
    // One empty string per chunk, not an empty list: texts are matched to chunks by position, so a
    // silent chunk must keep its place.
    EXPECT_EQ(*silent, std::vector<std::string>(pieces.size()));
    EXPECT_EQ(reported, pieces.size());

    // One that hears speech everywhere passes the chunks on to the model.
    auto hearing = transcriber("en", material().vad_speech);
    ASSERT_NE(hearing, nullptr);
    const auto heard = hearing->transcribe_chunks(pieces, {});
    ASSERT_TRUE(heard) << heard.error().text_form();
    EXPECT_TRUE(
        std::any_of(heard->begin(), heard->end(), [](const std::string& text) { return !text.empty(); }));

    // A voice-activity model that is damaged is no error: the chunks go whole.
    testing::write_file(scratch / "ggml-vad-broken.bin", "ggml");
    // Loading must succeed here as well: the broken file costs only the voice-activity step, not
    // the speech model.
    auto whole = transcriber("en", scratch / "ggml-vad-broken.bin");
    ASSERT_NE(whole, nullptr);
    const auto all = whole->transcribe_chunks(pieces, {});
    ASSERT_TRUE(all) << all.error().text_form();
    // The hearing model keeps everything and the broken one removes nothing, so both runs give the
    // speech model the same samples and must end in the same texts.
    EXPECT_EQ(*all, *heard);
}

TEST_F(WhisperEngine, ACancelStopsTheRun) {
    const auto pieces = chunks(3, 3000);
    // More chunks than the one that gets finished, so there is something left for the cancel to
    // stop.
    ASSERT_GE(pieces.size(), 4u);
    auto made = transcriber();
    ASSERT_NE(made, nullptr);
    // The callback needs the engine that is calling it, so cancel is entered while
    // transcribe_chunks is still on the stack. It must not wait for the run to end, or the two
    // would block each other.
    WhisperTranscriber& engine = *made;
    std::uint64_t reported = 0;
    const auto texts = engine.transcribe_chunks(pieces, [&](std::uint64_t done, std::uint64_t) {
        reported = done;
        engine.cancel();  // as another thread would, while the run goes on
    });
    ASSERT_FALSE(texts);
    EXPECT_EQ(texts.error(), base::AppError(Kind::Transcription, "Transcription failed: cancelled"));
    // The cancel comes out of the first progress call, so chunk 1 is counted and no later chunk
    // may be.
    EXPECT_EQ(reported, 1u);
}

// The helper spoken to directly, as the program does, for what the program's side cannot time.
class HelperConnection {
public:
    // The default limit is 4 GiB. Extra arguments follow the address-space option, which is always
    // passed.
    explicit HelperConnection(const fs::path& helper, std::uint64_t limit = std::uint64_t{4} << 30,
                              std::vector<std::string> more_arguments = {}) {
        platform::ChildOptions options;
        options.program = helper;
        options.arguments = {std::string(engine::address_space_option), std::to_string(limit)};
        options.arguments.insert(options.arguments.end(), more_arguments.begin(), more_arguments.end());
        options.input = platform::ChildStdio::pipe;
        options.output = platform::ChildStdio::pipe;
        auto spawned = platform::ChildProcess::spawn(options);
        EXPECT_TRUE(spawned);
        child_ = std::move(*spawned);
        // The pipe ends are held as long as the connection lives, so the helper meets no end of
        // its input before that. When a test sees it exit earlier, something else ended it.
        to_ = child_->take_input();
        from_ = child_->take_output();
    }
    void send(const engine::Request& request) {
        // write_all gives back an error, so false is success. The call returns once the whole
        // frame is in the pipe, which for a large request means that the helper has to be reading.
        EXPECT_FALSE(base::write_all(to_.get(), engine::encode(request)));
    }
    // Waits for the next frame. None stands for three things: a failed read, a clean end of the
    // pipe and a body that does not decode. Tests that dereference the result at once expect the
    // helper to be alive and to answer.
    std::optional<engine::Answer> answer() {
        auto frame = engine::read_frame(from_.get(), engine::largest_answer);
        // The outer check is for a read error, the inner one for a pipe that ended between two
        // frames.
        if (!frame || !*frame) {
            return std::nullopt;
        }
        return engine::decode_answer(**frame);
    }
    int pid() const { return child_->id(); }
    // Its exit status once it ends by itself within `limit`; none while it still runs then.
    std::optional<platform::ExitStatus> exit_within(std::chrono::milliseconds limit) {
        // Polls every 20 ms instead of blocking, so that a helper that stays up cannot hang the
        // test.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto status = child_->try_wait();
            // Two layers again: the outer one is empty when the wait itself failed, the inner one
            // while the helper still runs. A failed wait ends the loop at once and gives none,
            // just as running out of time does.
            if (!status || *status) {
                return status ? **status : std::optional<platform::ExitStatus>();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    // Declared before the pipe ends and so destroyed after them: the helper's input is closed
    // before the child object goes.
    std::optional<platform::ChildProcess> child_;
    platform::UniqueFd to_;
    platform::UniqueFd from_;
};

TEST_F(WhisperEngine, ACancelAbortsTheTranscriptionInsideTheEngine) {
    HelperConnection connection(helper);
    // The order is fixed: a state can be made only once a model is loaded, and a transcription
    // needs the number of that state.
    connection.send(engine::LoadModel{material().speech_model.string(), {}});
    ASSERT_TRUE(std::get<engine::Loaded>(*connection.answer()).ok);
    connection.send(engine::MakeState{});
    const std::int32_t state = std::get<engine::StateMade>(*connection.answer()).state;
    // Refusals come back as -1, so a number from 0 up means a usable state.
    ASSERT_GE(state, 0);
    std::vector<float> samples(material().speech.begin(), material().speech.end());
    WhisperDecodeParams params;
    params.language = "en";
    params.threads = 2;
    connection.send(engine::Transcribe{state, params, samples});
    // The same request succeeds before the cancel, so the code after it cannot come from a bad
    // state, bad parameters or bad samples.
    EXPECT_EQ(std::get<engine::Transcribed>(*connection.answer()).code, 0);

    // After a cancel whisper.cpp's own abort check stops the next transcription at once. On a busy machine
    // the helper's stop grace after a cancel may end it before it answers: stopped either way.
    connection.send(engine::Cancel{});
    // A cancel has no answer of its own, so the next frame read belongs to this transcription.
    connection.send(engine::Transcribe{state, params, samples});
    if (const auto stopped = connection.answer()) {
        EXPECT_NE(std::get<engine::Transcribed>(*stopped).code, 0);
    }
}

// Speech for the voice-activity pass: the sentence at 16 kHz again and again, `seconds` long.
std::vector<float> speech_at_16k(int seconds) {
    // The speech is 48 kHz, so a step of 3 gives 16 kHz. For 600 seconds this makes 9,600,000
    // samples, enough to keep a voice-activity pass busy for a while.
    std::vector<float> samples;
    while (samples.size() < static_cast<std::size_t>(seconds) * 16000) {
        for (std::size_t at = 0; at < material().speech.size(); at += 3) {
            samples.push_back(material().speech[at]);
        }
        // A pause of about 0.31 s between repeats, 5000 of 16000 samples.
        samples.insert(samples.end(), 5000, 0.0F);
    }
    // The loop overshoots by part of a repeat; this cuts the end to the exact length.
    samples.resize(static_cast<std::size_t>(seconds) * 16000);
    return samples;
}

// Whether the process is gone (or only its exit status is left) within `limit`.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    // Works for a process that is not a child of this one, which waitpid cannot wait for, by
    // looking at /proc every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
        if (!fs::exists(stat, error)) {
            return true;
        }
        const std::string text = testing::read_file(stat);
        // The name stands in parentheses and may itself hold a closing one, so the last is the one
        // that counts. In "7 (a) b) Z 1" it is the one after b, and two characters on stands the
        // state letter. Z means that the process has exited and only its status waits to be
        // collected.
        const auto after_name = text.rfind(')');
        if (after_name != std::string::npos && after_name + 2 < text.size() && text[after_name + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The processes whose parent is `parent` and which run the helper program.
std::vector<pid_t> helpers_of(pid_t parent, const fs::path& helper) {
    // Needs both conditions, since the tests run beside each other and helpers of other test
    // processes can be up at the same time.
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        // Entries that are no process, or whose link cannot be read, give an error and an empty
        // path. That never equals the helper's path, so they are passed over without an exception.
        if (fs::read_symlink(entry.path() / "exe", error) != helper) {
            continue;
        }
        const std::string stat = testing::read_file(entry.path() / "stat");
        const auto after_name = stat.rfind(')');
        // After the name come a space, the state letter, a space and the parent's id. For ") S
        // 1234 " the number starts four characters after the parenthesis, and stoi stops at the
        // space behind it.
        if (after_name != std::string::npos && std::stoi(stat.substr(after_name + 4)) == parent) {
            found.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return found;
}

// The CPU time the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
    const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto after_name = stat.rfind(')');
    // Text without a name field counts as no time used, so the caller just looks again.
    if (after_name == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(after_name + 2));
    std::string field;
    long ticks = 0;
    // The text now begins with the state letter, which is field 3 of the stat line, so the count
    // starts there. Fields 14 and 15 are the time spent in user mode and in the kernel.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

// The program killed while its helper is deep in a voice-activity pass that takes long on many threads:
// the helper goes with it instead of running the pass to its end.
TEST_F(WhisperEngine, AKilledProgramTakesItsBusyHelperWithIt) {
    // Made before the fork, so the child inherits the samples and can go straight to the pass.
    const auto samples = speech_at_16k(600);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // The child plays the program that gets killed. It makes an API of its own, so that the helper
    // becomes its child and not the test's. It leaves through _exit, because a normal exit would
    // run the test program's clean-up a second time in the copy.
    if (program == 0) {
        ProcessWhisperApi own(helper, base::Redactor::on_stderr());
        WhisperVadContextParams params;
        // Many threads, so that the request to end has to get through while the processor is full
        // of the helper's own work.
        params.threads = 8;
        auto vad = own.vad_init_from_file(material().vad_speech.string(), params);
        if (vad) {
            (void)vad->segments_from_samples({}, samples);
        }
        ::_exit(0);
    }
    // Busy: the helper has loaded its model and used some processor time on the pass.
    pid_t busy = 0;
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(30));
    while (busy == 0 && std::chrono::steady_clock::now() < deadline) {
        for (const pid_t found : helpers_of(program, helper)) {
            // Twenty ticks are 0.2 s at the usual hundred a second. Until the helper has used that
            // much it may still be starting or loading, and a kill then would test something
            // easier.
            if (cpu_ticks(found) > 20) {
                busy = found;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(busy, 0) << "the helper never got busy";
    // Its input is held open here too, so that only its parent's death can end it.
    const platform::UniqueFd input(
        ::open(("/proc/" + std::to_string(busy) + "/fd/0").c_str(), O_WRONLY | O_CLOEXEC));
    // Opening descriptor 0 through /proc gives a second write end of the same pipe. When the
    // program dies its own end closes, but the helper still sees no end of input. Were this open
    // to fail, the helper could go for the wrong reason and the test would prove nothing.
    EXPECT_TRUE(input);
    ::kill(program, SIGKILL);
    int status = 0;
    // The program is collected first, so it is surely dead, with its descriptors closed, before
    // the helper's time is taken.
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(ends_within(busy, testing::scaled(std::chrono::seconds(5))));
    const double life_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - killed).count();
    std::cout << "the helper lived " << life_ms << " ms after the program was killed\n";
    if (!ends_within(busy, std::chrono::milliseconds(0))) {
        ::kill(busy, SIGKILL);
    }
}

TEST_F(WhisperEngine, AHelperWhoseProgramIsGoneBeforeItAsksEndsAtOnce) {
    struct Case {
        const char* name;
        // The process id the helper is told to expect as its parent.
        pid_t parent;
        bool stays;
    };
    // The test process starts the helper in both cases. Its own id is therefore the true parent,
    // while its parent's id is a wrong one, which looks to the helper just like having been
    // adopted.
    const Case cases[] = {
        {"its own program", ::getpid(), true},
        {"another process, as after its program died and it was adopted", ::getppid(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Its input stays open here, so only the check can end it.
        HelperConnection connection(helper, std::uint64_t{4} << 30,
                                    {std::string(engine::parent_option), std::to_string(c.parent)});
        // That a helper stays can only be shown by waiting, so that case takes the full 300 ms.
        // The other returns as soon as the helper ends and needs the long limit only on a slow
        // machine.
        const auto ended = connection.exit_within(c.stays ? std::chrono::milliseconds(300)
                                                          : testing::scaled(std::chrono::seconds(5)));
        EXPECT_EQ(ended.has_value(), !c.stays);
        if (c.stays) {
            // Still running is not enough; it must also serve. Without a loaded model a state
            // cannot be made, so -1 is the right answer here.
            connection.send(engine::MakeState{});
            EXPECT_EQ(std::get<engine::StateMade>(*connection.answer()).state, -1);
        } else if (ended) {
            // It leaves by itself with an ordinary success code; nothing killed it.
            EXPECT_EQ(ended->code, 0);
        }
    }
}

// After a cancel nobody waits for the step that runs; one without an abort check of its own ends with the
// helper.
TEST_F(WhisperEngine, ACancelEndsAHelperInAStepWithoutAnAbortCheck) {
    HelperConnection connection(helper);
    WhisperVadContextParams params;
    params.threads = 8;
    connection.send(engine::LoadVad{material().vad_speech.string(), params});
    // Waiting for this answer keeps the loading out of the way, so the cancel below meets the pass
    // and not the load.
    ASSERT_TRUE(std::get<engine::Loaded>(*connection.answer()).ok);
    connection.send(engine::FindSpeech{{}, speech_at_16k(600)});
    // Sent right behind the request without waiting for an answer, so the helper has to take in
    // its input while the pass is running.
    connection.send(engine::Cancel{});
    const auto ended = connection.exit_within(testing::scaled(std::chrono::seconds(10)));
    ASSERT_TRUE(ended) << "the helper ran on after the cancel";
    // An exit with code 0, and so an orderly end. The connection still holds both pipes, so a
    // closed input is not what caused it.
    EXPECT_EQ(ended->code, 0);
}

TEST_F(WhisperEngine, AHelperThatGivesNoAnswerIsKilledAfterItsWait) {
    // A helper that keeps its answers' pipe open and never answers.
    const fs::path silent = scratch / "silent-helper";
    // exec puts sleep in the place of the shell, so the process that gets killed is the one that
    // holds the pipe. A sleep started as the shell's child would live on and keep the pipe open.
    testing::write_file(silent, "#!/bin/sh\nexec sleep 600\n");
    // Without the execute permission the script could not be started, and the test would see a
    // failed start instead of a silent helper.
    fs::permissions(silent, fs::perms::owner_all);
    ProcessWhisperApi waiting(silent,
                              std::make_shared<base::Redactor>(std::make_unique<testing::MemoryLogSink>(log)),
                              HelperWaits{std::chrono::seconds(1), std::chrono::seconds(0)});
    // To the caller a helper that gives no answer looks like any other failed load, a null handle.
    // Only the log tells the reason, with the wait of 1 s that was set above.
    EXPECT_EQ(waiting.init_from_file_no_state(material().speech_model.string(), {}), nullptr);
    EXPECT_NE(log_text().find("whisper: the local speech engine did not answer within 1 s"),
              std::string::npos)
        << log_text();
}

// The helper limits its own address space before it loads anything, so a model that makes whisper.cpp
// allocate without end fails there, not on the whole machine.
TEST_F(WhisperEngine, TheHelperRunsUnderItsAddressSpaceLimit) {
    // The limit is worked out from the size of this model file, so the value checked is one a real
    // load could get.
    const std::uint64_t limit = helper_address_space_limit(fs::file_size(material().speech_model));
    HelperConnection connection(helper, limit);
    connection.send(engine::MakeState{});  // answered once the helper is past its set-up
    // No model is loaded, so the refusal is expected; what counts is that an answer came.
    EXPECT_EQ(std::get<engine::StateMade>(*connection.answer()).state, -1);
    const std::string limits = testing::read_file("/proc/" + std::to_string(connection.pid()) + "/limits");
    const std::string line = limits.substr(limits.find("Max address space"));
    // The first column after the name is the soft limit, the one that is enforced. The space at
    // the end matters: without it a limit that merely begins with the same digits would pass too.
    EXPECT_TRUE(line.starts_with("Max address space         " + std::to_string(limit) + " ")) << line;
}

TEST_F(WhisperEngine, AnEngineThatDiesMidRunFailsTheRunWithAClearMessage) {
    auto made = transcriber();
    ASSERT_NE(made, nullptr);
    const auto pieces = chunks(2, 3000);
    // Only the first progress call kills. The exchange sets the flag and tells whether it was set
    // before, so a later call would not look for a victim again.
    std::atomic<bool> killed{false};
    const auto texts = made->transcribe_chunks(pieces, [&](std::uint64_t, std::uint64_t) {
        if (!killed.exchange(true)) {
            // Our only child running the helper program.
            for (const auto& entry : fs::directory_iterator("/proc")) {
                std::error_code error;
                if (fs::read_symlink(entry.path() / "exe", error) == helper) {
                    // The path alone is not enough: tests running beside this one have helpers of
                    // the same program, and killing theirs would make them fail. The parent's id
                    // is read as in helpers_of.
                    const std::string stat = testing::read_file(entry.path() / "stat");
                    const auto after_name = stat.rfind(')');
                    if (std::stoi(stat.substr(after_name + 4)) == ::getpid()) {
                        ::kill(std::stoi(entry.path().filename().string()), SIGKILL);
                    }
                }
            }
        }
    });
    ASSERT_FALSE(texts);
    // Signal 9 is the SIGKILL from the callback. The run must fail as a whole and not hand back
    // the texts finished before the helper died.
    EXPECT_EQ(texts.error(),
              base::AppError(Kind::Transcription,
                             "Transcription failed: the local speech engine stopped unexpectedly "
                             "(signal 9)"));
    EXPECT_NE(log_text().find("whisper: the local speech engine stopped unexpectedly (signal 9)"),
              std::string::npos)
        << log_text();
}

// Each damaged model fails to load with the usual message, while this process and a recording beside it go
// on.
TEST_F(WhisperEngine, DamagedModelsFailTheRunAndNothingElse) {
    const auto model = testing::file_bytes(material().speech_model);
    struct Case {
        ModelDamage damage;
        // The caller gets the same error for each kind of damage, so the reason can be told only
        // from the log.
        const char* logged;
    };
    // Three of these are refused with a reason. The bad weight type instead ends the helper by
    // signal 6, SIGABRT, which would take the recording down with it if the model were loaded in
    // this process.
    for (const Case& c : {Case{ModelDamage::cut_in_tensor_data, "the tensor data is cut short"},
                          Case{ModelDamage::cut_in_vocabulary, "the vocabulary is cut short"},
                          Case{ModelDamage::bad_weight_type, "stopped unexpectedly (signal 6)"},
                          Case{ModelDamage::thousand_dimensions, "a tensor has 1000 dimensions"}}) {
        const fs::path damaged = scratch / "ggml-damaged.bin";
        const auto bytes = testing::damaged_model(model, c.damage);
        testing::write_file(damaged, std::string(bytes.begin(), bytes.end()));

        // The recording goes on in this process while the model loads.
        const fs::path folder = scratch / ("recording-" + std::to_string(static_cast<int>(c.damage)));
        fs::create_directories(folder);
        audio::RecordingSlot slot;
        auto source = std::make_unique<testing::FakeAudioSource>(recording_rate);
        const auto control = source->control();
        ASSERT_TRUE(audio::begin_capture(slot, folder, "Work", records::RecordingType::meeting,
                                         std::move(source), audio::encoder::aac_writer_open));
        // Declared after the slot and the control, so it is destroyed before them. If an assertion
        // below returns early, the thread is joined while what it uses still exists.
        std::jthread recording([&] { testing::push_all(*control, material().speech, 4800); });

        auto made = make_whisper_transcriber(api, {damaged, "auto", std::nullopt}, decoder());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), base::AppError(Kind::WhisperModelInvalid, "could not load model"));
        // The log grows from round to round. Each case waits for a different text, so a line from
        // an earlier round cannot satisfy a later one.
        EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();

        // All the speech must be pushed before the capture ends, or the file would be shorter than
        // the length checked below.
        recording.join();
        const auto ended = audio::end_capture(slot);
        ASSERT_TRUE(ended) << ended.error().text_form();
        const auto times = storage::m4a_duration(folder / "audio.m4a");
        ASSERT_TRUE(times);
        // Samples over rate give the length: 96000 samples would be 2000 ms. The slack of 100 ms
        // leaves room for the encoder, which works in whole frames.
        EXPECT_NEAR(static_cast<double>(times->duration_ms),
                    1000.0 * static_cast<double>(material().speech.size()) / recording_rate, 100);
    }
}

// A recording through the whole pipeline with the real engine: its transcript, chunk by chunk.
class RecordingTranscriber final : public Transcriber {
public:
    // Wraps the real transcriber and notes what passes through. The two vectors belong to the
    // provider object that made it, which therefore has to outlive the wrapper.
    RecordingTranscriber(std::unique_ptr<Transcriber> inner, std::vector<std::uint64_t>& starts,
                         std::vector<std::string>& texts)
        : inner_(std::move(inner)), starts_(starts), texts_(texts) {}
    base::Result<std::vector<std::string>> transcribe_source(ChunkSource& chunks,
                                                             const ChunkProgress& progress) override {
        // The starts are noted before the inner call, so they are there even if it fails, while
        // the texts are copied only on success. Starts are added and texts replaced, so the lists
        // match for a single run.
        for (const auto& chunk : chunks.listing()) {
            starts_.push_back(chunk.start_ms);
        }
        auto texts = inner_->transcribe_source(chunks, progress);
        if (texts) {
            texts_ = *texts;
        }
        return texts;
    }
    // Passed on because the pipeline asks this wrapper, not the engine inside, for the language it
    // stores.
    std::optional<std::string> detected_language() const override { return inner_->detected_language(); }

private:
    std::unique_ptr<Transcriber> inner_;
    std::vector<std::uint64_t>& starts_;
    std::vector<std::string>& texts_;
};

// Takes the place of the step that writes notes: it ignores its first argument and puts the
// transcript under a heading, so the run needs no outside service.
class EchoWriter final : public Writer {
public:
    base::Result<std::string> transform(const std::string&, const std::string& transcript) override {
        return "# Notes\n\n" + transcript + "\n";
    }
};

// The factory the pipeline asks for its two workers. It gives the real whisper engine inside the
// noting wrapper, and the echo writer whatever choice is passed in.
class LocalProviders final : public Providers {
public:
    explicit LocalProviders(std::shared_ptr<WhisperApi> api) : api_(std::move(api)) {}
    base::Result<std::unique_ptr<Transcriber>> make_transcriber(const TranscriberChoice& choice) override {
        // std::get throws for any other kind of choice, so the settings of the run must ask for
        // whisper.
        const auto& whisper = std::get<WhisperTranscriberChoice>(choice);
        auto made = load_whisper_model(api_, whisper.model_path,
                                       engine_settings(whisper.language, whisper.vad_model_path), decoder());
        // A failed load goes back to the pipeline as its own error, and no wrapper is made.
        if (!made) {
            return std::unexpected(made.error());
        }
        return std::make_unique<RecordingTranscriber>(std::move(*made), starts, texts);
    }
    std::unique_ptr<Writer> make_writer(const WriterChoice&) override {
        return std::make_unique<EchoWriter>();
    }

    // Filled through references while the pipeline runs, and read by the test afterwards.
    std::vector<std::uint64_t> starts;
    std::vector<std::string> texts;

private:
    std::shared_ptr<WhisperApi> api_;
};

TEST_F(WhisperEngine, ARecordingBecomesATranscriptThroughTheRealEngine) {
    // The two folder names must be the same as the ones given to run_pipeline below, which gets
    // only the root and these names.
    const fs::path folder = scratch / "Work" / "20250305-0907";
    fs::create_directories(folder);
    {
        // The capture has a scope of its own, so the file is finished and the source gone before
        // the pipeline reads the folder.
        audio::RecordingSlot slot;
        auto source = std::make_unique<testing::FakeAudioSource>(recording_rate);
        const auto control = source->control();
        ASSERT_TRUE(audio::begin_capture(slot, folder, "Work", records::RecordingType::meeting,
                                         std::move(source), audio::encoder::aac_writer_open));
        for (int copy = 0; copy < 2; ++copy) {
            testing::push_all(*control, material().speech, 4800);
        }
        ASSERT_TRUE(audio::end_capture(slot));
    }

    LocalProviders providers(api);
    testing::MemoryKeyStore keys;
    testing::RecordingEventSink sink;
    // Writes into the same text as the helper's log, so a failed run prints the messages of both.
    base::Redactor redactor(std::make_unique<testing::MemoryLogSink>(log));
    RunSettings settings;
    settings.language = "auto";
    settings.transcription = records::TranscriptionEngine::whisper;
    settings.whisper_model = material().speech_model;
    settings.vad_model = material().vad_speech;
    settings.whisper_model_ready = true;
    // This provider is not called, since the test's factory gives the echo writer for every
    // choice.
    settings.transformProvider = records::TransformProvider::claude_code;
    settings.screenshotPlacement = records::ScreenshotPlacement::end;
    constexpr std::uint64_t chunk_ms = 4000;
    const PipelineContext context{providers, keys, sink, redactor, chunk_ms, settings};
    const auto written = run_pipeline(
        {scratch.path(), "Work", "20250305-0907", std::nullopt, records::RecordingType::meeting}, context);
    ASSERT_TRUE(written) << written.error().text_form() << "\n" << log_text();

    // One text per chunk of the recording, in order, each chunk starting a chunk length after the last.
    const double seconds = 2.0 * static_cast<double>(material().speech.size()) / recording_rate;
    // A short rest at the end may or may not become a chunk of its own, so both counts are
    // accepted. A recording of 9 s in chunks of 4 s comes to 2.25, which allows two or three.
    EXPECT_GE(providers.starts.size(), static_cast<std::size_t>(std::floor(seconds * 1000 / chunk_ms)));
    EXPECT_LE(providers.starts.size(), static_cast<std::size_t>(std::ceil(seconds * 1000 / chunk_ms)));
    for (std::size_t chunk = 0; chunk < providers.starts.size(); ++chunk) {
        // Chunk 2 should start near 8000 ms. The slack of 30 ms is a little more than one AAC
        // frame, 1024 samples or about 21 ms at this rate.
        EXPECT_NEAR(static_cast<double>(providers.starts[chunk]), static_cast<double>(chunk * chunk_ms), 30)
            << chunk;
    }
    EXPECT_EQ(providers.texts.size(), providers.starts.size());
    const std::string transcript = testing::read_file(folder / "transcript.md");
    // The file must hold just the joined texts under its heading, so no chunk can be lost or
    // changed between the engine and the disk.
    EXPECT_EQ(transcript, "# Transcript\n\n" + join_chunk_texts(providers.texts));

    const auto state = json::from_text<records::PipelineState>(testing::read_file(folder / "pipeline.json"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->stage, records::PipelineStage::done);
    // The run was asked for auto, so the stored state must carry the language that was detected in
    // its place.
    EXPECT_TRUE(state->language && *state->language != "auto");
    EXPECT_TRUE(fs::exists(*written));
}

}  // namespace
}  // namespace quorvale::pipeline
