/*
 * Runs the whole pipeline against a temporary recording folder, with fakes for the services, and
 * checks the files it leaves, the statuses it sends and the choices it hands to the providers. A
 * test arranges files, keys and settings in the fixture, calls run(), then reads the results from
 * the folder, the sink and the vectors in the fake providers. What is already in the folder
 * decides the path: a stored transcript goes straight to the writer unless the job names a
 * language, and otherwise the audio is transcribed first. Each ending, good or bad, is expected in
 * pipeline.json and in the last status sent.
 */
#include "pipeline/run/pipeline_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/capture_session.hpp"
#include "audio/chunk.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "base/failure.hpp"
#include "fakes/fake_audio_source.hpp"
#include "fakes/memory_key_store.hpp"
#include "fakes/recording_event_sink.hpp"
#include "json/json.hpp"
#include "library/screenshots.hpp"
#include "pipeline/run/templates.hpp"
#include "support/memory_log_sink.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

namespace fs = std::filesystem;
using base::AppError;
using records::PipelineStage;
using testing::read_file;
using testing::write_file;

// Answers "chunk N" for each chunk and records what it was given.
class FakeTranscriber final : public Transcriber {
public:
    // Both vectors are held by reference and must outlive this object. FakeProviders passes its
    // own members, so a test can still read them once the run has dropped the transcriber.
    FakeTranscriber(std::vector<std::uint64_t>& starts, std::vector<audio::ChunkBytes>& bytes)
        : starts_(starts), bytes_(bytes) {}
    base::Result<std::vector<std::string>> transcribe_source(ChunkSource& chunks,
                                                             const ChunkProgress& progress) override {
        std::vector<std::string> texts;
        // The count comes from the listing, before a chunk is loaded, so progress can name the
        // total from its first call.
        const std::size_t count = chunks.listing().size();
        for (std::size_t position = 0; position < count; ++position) {
            const audio::AudioChunk& chunk = *TRY(chunks.load(position));
            starts_.push_back(chunk.start_ms);
            bytes_.push_back(chunk.bytes);
            // The spaces around the text are there to be trimmed: the transcript expected below
            // has "chunk 1" with none. The number is worked out before the push, so an empty list
            // gives 0 + 1 = 1.
            texts.push_back(" chunk " + std::to_string(texts.size() + 1) + " ");
            // Reported after the push, so the index counts finished chunks and runs from 1 up to
            // the total, as in 1/3, 2/3, 3/3.
            progress(texts.size(), count);
        }
        return texts;
    }
    // With no language reported, the run has to store the one from the job or the settings.
    std::optional<std::string> detected_language() const override { return std::nullopt; }

private:
    std::vector<std::uint64_t>& starts_;
    std::vector<audio::ChunkBytes>& bytes_;
};

// Returns the given failure on each call, or a summary that quotes the transcript it received,
// which lets a test see exactly what text reached the writer.
class FakeWriter final : public Writer {
public:
    // The failure is this writer's own copy, while the prompts go by reference into a vector that
    // must outlive it.
    FakeWriter(std::optional<AppError> failure, std::vector<std::string>& prompts)
        : failure_(std::move(failure)), prompts_(prompts) {}
    base::Result<std::string> transform(const std::string& instructions,
                                        const std::string& transcript) override {
        // Recorded before the failure check, so a call that fails leaves its prompt behind too.
        prompts_.push_back(instructions);
        if (failure_) {
            return std::unexpected(*failure_);
        }
        // The transcript is quoted as received. A file holding "# Transcript", a blank line and
        // "Guten Tag" ends up as "About: Guten Tag", which shows that the heading was taken off
        // before the call.
        return "# Summary\n\nAbout: " + transcript + "\n";
    }

private:
    std::optional<AppError> failure_;
    std::vector<std::string>& prompts_;
};

// Hands out the fakes and keeps a record of each request. An empty choices vector after a run is
// the proof that the stage concerned never asked for its service.
class FakeProviders final : public Providers {
public:
    // Copied into a writer when it is made, so a test must set it before calling run().
    std::optional<AppError> writer_failure;
    // Nothing clears these records between runs of one test: the choice of the second run is at
    // index 1, that of the third at index 2.
    std::vector<TranscriberChoice> transcriber_choices;
    std::vector<WriterChoice> writer_choices;
    std::vector<std::uint64_t> chunk_starts;
    std::vector<audio::ChunkBytes> chunk_bytes;
    std::vector<std::string> prompts;

    // Succeeds for whatever choice it gets, so a refusal seen in these tests comes from the
    // pipeline and not from here.
    base::Result<std::unique_ptr<Transcriber>> make_transcriber(const TranscriberChoice& choice) override {
        transcriber_choices.push_back(choice);
        return std::make_unique<FakeTranscriber>(chunk_starts, chunk_bytes);
    }
    std::unique_ptr<Writer> make_writer(const WriterChoice& choice) override {
        writer_choices.push_back(choice);
        return std::make_unique<FakeWriter>(writer_failure, prompts);
    }
};

// Makes a 440 Hz tone at 48000 samples a second; 2 seconds give 96000 samples. The rate must match
// the one record() gives its source, or the recording would have another length.
std::vector<float> sine(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 48000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The phase is worked out in double from the index rather than added up step by step, so
        // rounding does not build up over the 14,400,000 samples of a five minute tone.
        samples[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000));
    }
    return samples;
}

// Sets up one recording folder with working keys and settings, from which each test departs. The
// members are shared by all runs within a test, and each test gets a fresh set.
class PipelineRunTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so "log" has to stay above "redactor",
    // whose sink takes it here. Sharing the state keeps the logged text readable after the sink
    // has gone into the redactor.
    PipelineRunTest() : log(std::make_shared<testing::MemoryLogSink::State>()),
                        redactor(std::make_unique<testing::MemoryLogSink>(log)) {
        fs::create_directories(folder());
        // With these settings and the two keys below, OpenAI transcribes and Claude writes, and a
        // run with audio or a transcript in place can finish.
        settings.language = "auto";
        settings.transcription = records::TranscriptionEngine::openai;
        settings.transformProvider = records::TransformProvider::claude;
        settings.screenshotPlacement = records::ScreenshotPlacement::end;
        settings.screenshotLinks = records::ScreenshotLinks::name;
        (void)keys.set_key(base::Provider::openai, "sk-openaiKEY1234567");
        (void)keys.set_key(base::Provider::anthropic, "anthropic-secret-value");
    }

    // Must name the same project and recording as job(), or the run would not see the files a test
    // puts here.
    fs::path folder() const { return root / "Work" / "20250305-0907"; }
    // Without a language the run takes the one stored with the recording or in the settings; with
    // one it transcribes afresh.
    PipelineJob job(std::optional<std::string> language = std::nullopt) const {
        return {root.path(), "Work", "20250305-0907", std::move(language), records::RecordingType::meeting};
    }
    base::Result<fs::path> run(const PipelineJob& the_job) {
        // Built anew for each call, so settings and keys changed between two runs take effect. The
        // 120000 is the chunk length in milliseconds, and the first test relies on the same figure
        // when it cuts the whole file for comparison.
        const PipelineContext context{providers, keys, sink, redactor, 120000, settings};
        return run_pipeline(the_job, context);
    }
    // Records the samples into "audio.m4a" through a capture session, as a recording would.
    void record(const std::vector<float>& samples) {
        audio::RecordingSlot slot;
        auto source = std::make_unique<testing::FakeAudioSource>(48000);
        // Taken before the source is moved into the capture, because the samples are pushed
        // through it afterwards.
        const auto control = source->control();
        // A failed ASSERT leaves only this helper, not the test that called it, so callers have to
        // check HasFatalFailure() before they go on.
        ASSERT_TRUE(audio::begin_capture(slot, folder(), "Work", records::RecordingType::meeting,
                                         std::move(source), audio::encoder::aac_writer_open));
        testing::push_all(*control, samples, 4800);
        const auto ended = audio::end_capture(slot);
        ASSERT_TRUE(ended) << ended.error().text_form();
    }
    records::PipelineState state() const {
        // value() throws when the file does not parse, so a missing or broken pipeline.json fails
        // the test instead of passing for a default state.
        return json::from_text<records::PipelineState>(read_file(folder() / "pipeline.json")).value();
    }
    std::vector<PipelineStage> stages() const {
        std::vector<PipelineStage> seen;
        for (const auto& status : sink.pipeline_statuses()) {
            // Statuses with a chunk are progress within transcribing. Leaving them out gives one
            // entry for each stage: a run over three chunks sends six statuses, and three of them
            // remain.
            if (!status.chunk) {
                seen.push_back(status.stage);
            }
        }
        return seen;
    }

    testing::TempDir root;
    FakeProviders providers;
    testing::MemoryKeyStore keys;
    testing::RecordingEventSink sink;
    std::shared_ptr<testing::MemoryLogSink::State> log;
    base::Redactor redactor;
    RunSettings settings;
};

TEST_F(PipelineRunTest, AFiveMinuteRecordingBecomesTranscriptAndSummary) {
    // 300 seconds cut at 120 give three chunks, starting at 0, 120000 and 240000 ms, with the last
    // one about 60 seconds long.
    record(sine(300));
    ASSERT_FALSE(HasFatalFailure());
    const auto written = run(job());
    ASSERT_TRUE(written.has_value()) << written.error().text_form();
    EXPECT_EQ(*written, folder() / "summary.md");

    const std::string transcript = read_file(folder() / "transcript.md");
    // The trimmed texts are joined by blank lines under the heading, with no line feed at the end.
    EXPECT_EQ(transcript, "# Transcript\n\nchunk 1\n\nchunk 2\n\nchunk 3");
    EXPECT_EQ(read_file(folder() / "summary.md"), "# Summary\n\nAbout: chunk 1\n\nchunk 2\n\nchunk 3\n");
    ASSERT_EQ(providers.chunk_starts.size(), 3u);
    EXPECT_EQ(providers.chunk_starts[0], 0u);
    // An AAC frame of 1024 samples lasts about 21.3 ms at 48000 Hz, so a cut on a whole frame can
    // miss the exact time by less than the 30 allowed.
    EXPECT_NEAR(static_cast<double>(providers.chunk_starts[1]), 120000, 30);
    EXPECT_NEAR(static_cast<double>(providers.chunk_starts[2]), 240000, 30);
    // Cut one at a time as the transcriber comes to them, the chunks are those of the whole file's cut.
    const auto whole = audio::read_m4a(folder() / "audio.m4a", 120000, {});
    ASSERT_TRUE(whole);
    // Stops the test on different counts, since the loop indexes both lists by the same number.
    ASSERT_EQ(providers.chunk_bytes.size(), whole->size());
    for (std::size_t i = 0; i < whole->size(); ++i) {
        EXPECT_TRUE(providers.chunk_bytes[i] == (*whole)[i].bytes) << i;
    }

    EXPECT_EQ(stages(), (std::vector{PipelineStage::transcribing, PipelineStage::transforming, PipelineStage::done}));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    for (const auto& status : sink.pipeline_statuses()) {
        if (status.chunk) {
            EXPECT_EQ(status.stage, PipelineStage::transcribing);
            progress.emplace_back(status.chunk->index, status.chunk->total);
        }
    }
    EXPECT_EQ(progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}, {2, 3}, {3, 3}}));
    // The status names the file relative to the recording folder, while the result of the run is
    // its full path.
    EXPECT_EQ(sink.pipeline_statuses().back().output, "summary.md");

    const records::PipelineState done = state();
    EXPECT_EQ(done.stage, PipelineStage::done);
    EXPECT_EQ(done.output, "summary.md");
    EXPECT_EQ(done.language, "auto");  // the OpenAI transcriber reports none: the setting is kept
    EXPECT_EQ(providers.prompts.at(0),
              builtin_template(records::RecordingType::meeting));  // no language line
    ASSERT_TRUE(std::holds_alternative<OpenAiTranscriberChoice>(providers.transcriber_choices.at(0)));
    EXPECT_EQ(std::get<AnthropicWriterChoice>(providers.writer_choices.at(0)).key, "anthropic-secret-value");
}

TEST_F(PipelineRunTest, AFailingWriterEndsFailedWithTheKeyRedactedEverywhereButTheResult) {
    // With a transcript in place no transcriber is needed, so the failure can only come from the
    // writer.
    write_file(folder() / "transcript.md", "# Transcript\n\nhello");
    // The message contains the very value the fixture stored as the Anthropic key. It lacks the
    // "sk-" form of the OpenAI one, so masking it depends on knowing the stored key.
    providers.writer_failure = AppError(AppError::Kind::ProviderAuth, "rejected anthropic-secret-value");
    const auto result = run(job());
    ASSERT_FALSE(result.has_value());
    // The caller gets the message unmasked and has to redact it before writing it anywhere.
    EXPECT_EQ(result.error().message(), "rejected anthropic-secret-value");

    const records::PipelineState failed = state();
    EXPECT_EQ(failed.stage, PipelineStage::failed);
    EXPECT_EQ(failed.errorCode, "provider_auth_failed");
    EXPECT_EQ(failed.errorMessage, "rejected [redacted]");
    EXPECT_EQ(failed.output, std::nullopt);
    const auto last = sink.pipeline_statuses().back();
    EXPECT_EQ(last.stage, PipelineStage::failed);
    EXPECT_EQ(last.errorMessage, "rejected [redacted]");
    // Compares the whole log, so it also shows that the failed run logged this one line and
    // nothing else.
    EXPECT_EQ(log->text, "pipeline failed Work/20250305-0907: provider_auth_failed: rejected [redacted]\n");
}

TEST_F(PipelineRunTest, ARetryReusesTheTranscriptAndItsStoredLanguage) {
    write_file(folder() / "transcript.md", "# Transcript\n\nGuten Tag");
    // Stands for an earlier attempt that failed after transcribing. Its language "de" wins over
    // the "auto" of the settings, and its stage and errors do not stop the new run.
    write_file(folder() / "pipeline.json",
               R"({"version":1,"kind":"meeting","stage":"failed","errorCode":"x","errorMessage":"y",)"
               R"("output":null,"language":"de","updatedAt":"2025-03-05T09:07:00"})");
    ASSERT_TRUE(run(job()).has_value());
    EXPECT_TRUE(providers.transcriber_choices.empty());
    EXPECT_EQ(stages(), (std::vector{PipelineStage::transforming, PipelineStage::done}));
    EXPECT_EQ(state().language, "de");
    ASSERT_EQ(providers.prompts.size(), 1u);
    // The code "de" becomes the name "German" in a line placed after the template, so only the end
    // of the prompt is compared.
    EXPECT_TRUE(providers.prompts[0].ends_with(
        "\nThe transcript is in German. Write the whole document in German, including the section headings.\n"));
    EXPECT_EQ(read_file(folder() / "summary.md"), "# Summary\n\nAbout: Guten Tag\n");
}

TEST_F(PipelineRunTest, NoSpeechNeedsNoWriter) {
    // Under the heading there is only white space, which counts as no speech. The run then writes
    // a fixed summary and does not ask for the Anthropic key, whose absence ends a run that has
    // words to summarize.
    write_file(folder() / "transcript.md", "# Transcript\n\n  \n");
    (void)keys.clear_key(base::Provider::anthropic);
    ASSERT_TRUE(run(job()).has_value());
    EXPECT_TRUE(providers.writer_choices.empty());
    EXPECT_EQ(read_file(folder() / "summary.md"),
              "# No speech recorded\n\nThis recording has no speech to summarize.\n");
}

// Each row breaks one thing and names the code, message and provider that must come out. Cleared
// keys are not put back, so later rows run without them: the transcript that is not UTF-8 is
// refused for its bytes although both keys are gone by then.
TEST_F(PipelineRunTest, RefusalsEndTheRunWithTheirErrors) {
    struct Row {
        std::string name;
        // Called inside the loop, once the folder has been made anew and the settings restored, so
        // that its changes are still there for the run.
        std::function<void()> arrange;
        std::string code;
        std::string message;
        // Set only in the rows about a missing key; the other errors must leave it empty.
        std::optional<base::Provider> provider = std::nullopt;
    };
    const Row rows[] = {
        {"transcript link", [&] { fs::create_symlink("elsewhere.md", folder() / "transcript.md"); }, "io_error",
         "symlink"},
        {"no audio", [] {}, "audio_invalid", "The recording could not be read: audio.m4a is missing"},
        {"no openai key",
         [&] {
             (void)keys.clear_key(base::Provider::openai);
             // An empty file is enough to get past the check for missing audio, because the key is
             // asked for before the content is read.
             write_file(folder() / "audio.m4a", "");
         },
         "missing_api_key", "Add your OpenAI API key in Settings, then Retry", base::Provider::openai},
        {"no anthropic key for the writer",
         [&] {
             (void)keys.clear_key(base::Provider::anthropic);
             write_file(folder() / "transcript.md", "hello");
         },
         "missing_api_key", "Add your Anthropic API key in Settings, then Retry", base::Provider::anthropic},
        {"key store damaged", [&] { keys.fail_with = AppError(AppError::Kind::KeyStore, "InvalidData"); },
         "key_store_error", "Could not read or save the API key file (InvalidData)"},
        {"transcript not UTF-8", [&] { write_file(folder() / "transcript.md", "# Transcript\n\n\xff"); },
         "transcript_invalid", "transcript.md could not be reused: not UTF-8"},
        {"whisper model missing",
         [&] {
             settings.transcription = records::TranscriptionEngine::whisper;
             write_file(folder() / "audio.m4a", "");
         },
         "whisper_model_missing", "Download the local transcription model in Settings, then Retry"},
        {"no local server",
         [&] {
             settings.transformProvider = records::TransformProvider::local;
             // The model is marked ready so that the server is the one thing lacking. The row
             // after this does the reverse: it names a server and leaves the model not ready.
             settings.writer_model_ready = true;
             write_file(folder() / "transcript.md", "hello");
         },
         "writer_unavailable",
         "This build does not include writing on this computer; choose another writer in Settings"},
        {"local writer model missing",
         [&] {
             settings.transformProvider = records::TransformProvider::local;
             settings.local_server = "/opt/quorvale/llama-server";
             write_file(folder() / "transcript.md", "hello");
         },
         "writer_model_missing", "Download the writing model in Settings \u203a Transcription, then Retry"},
    };
    // Copied before the loop, because some rows change the settings and the next row must not
    // inherit that.
    const RunSettings initial = settings;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Also removes the pipeline.json of the row before, so the state read below was written by
        // this run. A link is deleted itself, without touching its target.
        fs::remove_all(folder());
        fs::create_directories(folder());
        settings = initial;
        row.arrange();
        const auto result = run(job());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), row.code);
        EXPECT_EQ(result.error().message(), row.message);
        // A run refused before its first stage still has to leave a failed state behind, so that
        // it can be shown and retried.
        EXPECT_EQ(state().stage, PipelineStage::failed);
        // The pages offer the key to set by this, never by the message.
        EXPECT_EQ(state().errorProvider, row.provider);
        // The sink collects the statuses of all rows, and the last one belongs to the run just
        // made.
        EXPECT_EQ(sink.pipeline_statuses().back().errorProvider, row.provider);
        keys.fail_with.reset();
    }
}

TEST_F(PipelineRunTest, ALanguageOverrideTranscribesAgainOverAnExistingTranscript) {
    // Two seconds of tone are far below the chunk length, so the new transcript has a single
    // "chunk 1".
    record(sine(2));
    ASSERT_FALSE(HasFatalFailure());
    write_file(folder() / "transcript.md", "# Transcript\n\nold words");
    ASSERT_TRUE(run(job("de")).has_value());
    const auto& choice = std::get<OpenAiTranscriberChoice>(providers.transcriber_choices.at(0));
    EXPECT_EQ(choice.language, "de");
    EXPECT_EQ(read_file(folder() / "transcript.md"), "# Transcript\n\nchunk 1");
    EXPECT_EQ(stages(), (std::vector{PipelineStage::transcribing, PipelineStage::transforming, PipelineStage::done}));
    // The language given with the job is stored in place of the "auto" from the settings, so a
    // later retry can pick it up.
    EXPECT_EQ(state().language, "de");
}

// Four runs share one transcript and each adds one writer choice, read at index 0 to 3. A finished
// run does not keep the next one from writing the summary again.
TEST_F(PipelineRunTest, TheWriterChoiceCarriesTheSettingsAndKeys) {
    write_file(folder() / "transcript.md", "# Transcript\n\nhello");
    settings.transformProvider = records::TransformProvider::openai;
    ASSERT_TRUE(run(job()).has_value());
    // Without an "openai_writing" key the writer takes the "openai" one.
    EXPECT_EQ(std::get<OpenAiWriterChoice>(providers.writer_choices.at(0)).key, "sk-openaiKEY1234567");

    (void)keys.set_key(base::Provider::openai_writing, "sk-writingKEY7654321");
    ASSERT_TRUE(run(job()).has_value());
    EXPECT_EQ(std::get<OpenAiWriterChoice>(providers.writer_choices.at(1)).key, "sk-writingKEY7654321");

    settings.transformProvider = records::TransformProvider::ollama;
    settings.ollamaBaseUrl = "http://localhost:11434";
    settings.ollamaModel = "llama3.2:3b";
    ASSERT_TRUE(run(job()).has_value());
    const auto& ollama = std::get<OllamaWriterChoice>(providers.writer_choices.at(2));
    EXPECT_EQ(ollama.base_url, "http://localhost:11434");
    EXPECT_EQ(ollama.model, "llama3.2:3b");

    // The server path and the ready flag are both needed to get as far as the writer. The paths
    // are only compared, since the fake writer starts nothing.
    settings.transformProvider = records::TransformProvider::local;
    settings.local_server = "/opt/quorvale/llama-server";
    settings.writer_model = "/models/writer/model.gguf";
    settings.writer_model_ready = true;
    ASSERT_TRUE(run(job()).has_value());
    const auto& local = std::get<LocalWriterChoice>(providers.writer_choices.at(3));
    EXPECT_EQ(local.server_path, "/opt/quorvale/llama-server");
    EXPECT_EQ(local.model_path, "/models/writer/model.gguf");
}

TEST(AudibleChunks, ShortChunksAreDroppedUnlessAlone) {
    // Only the duration, the last field, varies; the bytes and the other numbers are left empty or
    // zero.
    const auto chunk = [](std::uint64_t duration) { return audio::AudioChunk{{}, 0, 0, duration}; };
    EXPECT_EQ(audible_chunk_indices({chunk(300)}), std::vector<std::size_t>{0});
    // The limit lies at 500 ms, which is kept, while 499 and 300 are dropped. The result holds
    // positions in the original list, here 0 and 2, so they can be used to load those chunks.
    EXPECT_EQ(audible_chunk_indices({chunk(120000), chunk(300), chunk(500), chunk(499)}),
              (std::vector<std::size_t>{0, 2}));
}

}  // namespace
}  // namespace quorvale::pipeline
