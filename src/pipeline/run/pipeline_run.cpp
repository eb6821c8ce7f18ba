/*
 * Takes one recording folder from audio to finished document and records its stages on the way.
 * run_pipeline builds a PipelineRun, whose run() reads the keys, refuses links, finds the
 * template, reuses or makes the transcript, picks a writer and stores the document. Steps leave
 * the run through TRY at the first error, and run_pipeline hands that error, with the keys read so
 * far, to report_failure.
 */
#include "pipeline/run/pipeline_run.hpp"

#include <fmt/format.h>

#include <vector>

#include "audio/chunk.hpp"
#include "base/failure.hpp"
#include "base/local_time.hpp"
#include "library/screenshot_markdown.hpp"
#include "pipeline/run/templates.hpp"
#include "pipeline/writers/writer_prompt.hpp"
#include "storage/documents.hpp"
#include "storage/file_access.hpp"
#include "storage/pipeline_state.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

using base::AppError;
using base::Provider;
using records::PipelineStage;
namespace fs = std::filesystem;

// Gives the transcript in the form make_transcript returns it, without the heading. Unusable
// content becomes TranscriptInvalid with a reason; other read errors pass through unchanged.
base::Result<std::string> read_small_file(const fs::path& path) {
    auto bytes = storage::read_file_capped(path, storage::document_cap);
    if (!bytes) {
        const AppError& error = bytes.error();
        if (error.io_refusal() == base::IoRefusal::TooLarge) {
            return base::fail(AppError(AppError::Kind::TranscriptInvalid, "larger than 4 MiB"));
        }
        if (error.io_refusal() == base::IoRefusal::NotRegular) {
            return base::fail(AppError(AppError::Kind::TranscriptInvalid, "not a regular file"));
        }
        return base::fail(error);
    }
    if (!text::is_valid_utf8(*bytes)) {
        return base::fail(AppError(AppError::Kind::TranscriptInvalid, "not UTF-8"));
    }
    if (bytes->starts_with(transcript_heading)) {
        bytes->erase(0, transcript_heading.size());
    }
    return std::move(*bytes);
}

// The audible chunks of a recording, each cut from its file as the transcriber asks for it, into one buffer.
class AudibleChunks final : public ChunkSource {
public:
    AudibleChunks(audio::M4aChunks& chunks, std::vector<std::size_t> kept)
        : chunks_(chunks), kept_(std::move(kept)) {
        for (const std::size_t position : kept_) {
            listing_.push_back(chunks.listing()[position]);
        }
    }
    const std::vector<audio::AudioChunk>& listing() const override { return listing_; }
    // Positions count the audible chunks: with kept {0, 2}, load(1) cuts chunk 2 of the file. The
    // returned pointer leads to the one chunk_, so the next load replaces what it shows. at()
    // throws if the position is out of range.
    base::Result<const audio::AudioChunk*> load(std::size_t position) override {
        TRY(chunks_.cut(kept_.at(position), chunk_));
        return &chunk_;
    }

private:
    audio::M4aChunks& chunks_;
    std::vector<std::size_t> kept_;
    std::vector<audio::AudioChunk> listing_;
    audio::AudioChunk chunk_;
};

// One run over one recording folder; the failure step is the caller's.
class PipelineRun {
public:
    // Keeps references to the job and the context and builds only the folder path itself, so both
    // must outlive the run.
    PipelineRun(const PipelineJob& job, const PipelineContext& context)
        : job_(job),
          context_(context),
          settings_(context.settings),
          folder_(job.root / job.project / job.folder) {}

    base::Result<fs::path> run();

    // Every key this run read, for redacting what leaves it.
    std::vector<std::string> run_keys() const;

private:
    base::Status read_keys(bool transcript_present);
    base::Status refuse_links() const;
    base::Result<std::string> make_transcript();
    base::Result<TranscriberChoice> transcriber_choice() const;
    base::Result<WriterChoice> writer_choice() const;
    base::Result<std::string> write_document(const std::string& template_text, const std::string& transcript,
                                             const std::optional<WriterChoice>& choice);
    base::Status write_state(PipelineStage stage, std::optional<std::string> output) const;
    void send(PipelineStage stage, std::optional<std::string> output = std::nullopt) const;

    const PipelineJob& job_;
    const PipelineContext& context_;
    const RunSettings& settings_;
    const fs::path folder_;
    std::optional<std::string> openai_key_;
    std::optional<std::string> writer_key_;
    std::optional<std::string> anthropic_key_;
    // The language of the recording: taken from the earlier state, then replaced once a new
    // transcript is made. write_state stores it and the writer's prompt uses it.
    std::optional<std::string> run_language_;
};

// Works after a run that stopped halfway too, since a key is listed as soon as read_keys has
// stored it.
std::vector<std::string> PipelineRun::run_keys() const {
    std::vector<std::string> keys;
    for (const auto* key : {&openai_key_, &writer_key_, &anthropic_key_}) {
        if (*key) {
            keys.push_back(**key);
        }
    }
    return keys;
}

// Fetches just the keys this run can need. An empty one is no error here; transcriber_choice and
// writer_choice report it if they need it.
base::Status PipelineRun::read_keys(bool transcript_present) {
    const auto read = [this](Provider provider, std::optional<std::string>& into) -> base::Status {
        auto key = TRY(context_.keys.get_key(provider));
        into = std::move(key);
        return {};
    };
    const bool openai_writer = settings_.transformProvider == records::TransformProvider::openai;
    // Must match the condition in run() under which make_transcript is called: if the key were
    // skipped while audio still has to be transcribed, transcriber_choice would report it missing.
    const bool openai_transcriber =
        settings_.transcription == records::TranscriptionEngine::openai && !transcript_present;
    // The writer case reads this key as well, because it is the fallback for the writing key
    // below.
    if (openai_writer || openai_transcriber) {
        TRY(read(Provider::openai, openai_key_));
    }
    if (settings_.transformProvider == records::TransformProvider::claude) {
        TRY(read(Provider::anthropic, anthropic_key_));
        writer_key_ = anthropic_key_;
    } else if (openai_writer) {
        TRY(read(Provider::openai_writing, writer_key_));
        if (!writer_key_) {
            writer_key_ = openai_key_;
        }
    }
    return {};
}

base::Status PipelineRun::refuse_links() const {
    for (const fs::path& path :
         {job_.root / job_.project, folder_, folder_ / "audio.m4a", folder_ / transcript_file_name}) {
        TRY(refuse_symlink(path));
    }
    return {};
}

base::Result<TranscriberChoice> PipelineRun::transcriber_choice() const {
    std::string language = job_.language.value_or(settings_.language);
    if (settings_.transcription == records::TranscriptionEngine::whisper) {
        if (!settings_.whisper_model_ready) {
            return base::fail(AppError(AppError::Kind::WhisperModelMissing));
        }
        return WhisperTranscriberChoice{settings_.whisper_model, std::move(language), settings_.vad_model};
    }
    if (!openai_key_) {
        return base::fail(AppError(AppError::Kind::MissingApiKey, Provider::openai));
    }
    return OpenAiTranscriberChoice{*openai_key_, std::move(language)};
}

// Turns the setting into a choice that carries what the writer needs, or into an error that tells
// what is missing. Ollama and Claude Code are not checked here.
base::Result<WriterChoice> PipelineRun::writer_choice() const {
    switch (settings_.transformProvider) {
        case records::TransformProvider::claude:
            if (!anthropic_key_) {
                return base::fail(AppError(AppError::Kind::MissingApiKey, Provider::anthropic));
            }
            return AnthropicWriterChoice{*anthropic_key_};
        case records::TransformProvider::openai:
            if (!writer_key_) {
                return base::fail(AppError(AppError::Kind::MissingApiKey, Provider::openai));
            }
            return OpenAiWriterChoice{*writer_key_};
        case records::TransformProvider::ollama:
            return OllamaWriterChoice{settings_.ollamaBaseUrl, settings_.ollamaModel};
        case records::TransformProvider::claude_code:
            return ClaudeCodeWriterChoice{};
        case records::TransformProvider::local:
            if (!settings_.local_server) {
                return base::fail(AppError(AppError::Kind::WriterUnavailable));
            }
            if (!settings_.writer_model_ready) {
                return base::fail(AppError(AppError::Kind::WriterModelMissing));
            }
            return LocalWriterChoice{*settings_.local_server, settings_.writer_model};
    }
    return base::fail(AppError(AppError::Kind::WriterUnavailable));
}

// Starts from an empty state, so the error fields of an earlier failed run are not carried along.
base::Status PipelineRun::write_state(PipelineStage stage, std::optional<std::string> output) const {
    records::PipelineState state;
    state.version = 1;
    state.kind = job_.kind;
    state.stage = stage;
    state.output = std::move(output);
    state.language = run_language_;
    state.updatedAt = local_timestamp();
    return storage::write_pipeline_state(folder_, state);
}

void PipelineRun::send(PipelineStage stage, std::optional<std::string> output) const {
    records::PipelineStatus status = pipeline_status_event(job_, stage);
    status.output = std::move(output);
    context_.sink.pipeline_status(status);
}

// Lists the chunks, transcribes the audible ones, puts their texts back at their places in the
// full list and merges the screenshots in. It also sets run_language_ for the writer's prompt.
base::Result<std::string> PipelineRun::make_transcript() {
    const fs::path audio = folder_ / "audio.m4a";
    if (!storage::entry_exists(audio)) {
        return base::fail(AppError(AppError::Kind::AudioInvalid, "audio.m4a is missing"));
    }
    // Comes before the state is written and the audio opened, so a missing key or model ends the
    // run before any chunk is cut.
    auto choice = TRY(transcriber_choice());
    // The state goes to disk before the event, so a listener that reads the folder when the event
    // arrives finds this stage. It still carries the language of an earlier run, if there was one.
    TRY(write_state(PipelineStage::transcribing, std::nullopt));
    send(PipelineStage::transcribing);

    const std::vector<library::ShotFile> shots = library::recording_screenshots(folder_);
    const bool inline_shots = settings_.screenshotPlacement == records::ScreenshotPlacement::inline_;
    std::vector<std::uint64_t> cuts;
    if (inline_shots) {
        for (const library::ShotFile& shot : shots) {
            cuts.push_back(shot.offsetMs);
        }
    }
    // One chunk's bytes at a time: the transcriber has each cut from the file as it comes to it.
    auto chunks = TRY(audio::M4aChunks::open(audio, context_.chunk_ms, cuts));
    const std::vector<audio::AudioChunk>& listing = chunks.listing();
    const std::vector<std::size_t> kept = audible_chunk_indices(listing);

    // One slot per chunk of the full list, so the indexes match listing and a skipped chunk keeps
    // an empty text. With three chunks and kept {0, 2}, the second text goes to slot 2 and slot 1
    // stays empty.
    std::vector<std::string> chunk_texts(listing.size());
    {
        // The transcriber and the chunk being cut go before the writer is made: one model in memory at a
        // time.
        AudibleChunks audible(chunks, kept);
        const auto transcriber = TRY(context_.providers.make_transcriber(choice));
        const ChunkProgress progress = [this](std::uint64_t done, std::uint64_t total) {
            records::PipelineStatus status = pipeline_status_event(job_, PipelineStage::transcribing);
            status.chunk = records::ChunkProgress{done, total};
            context_.sink.pipeline_status(status);
        };
        auto texts = TRY(transcriber->transcribe_source(audible, progress));
        // The loop below pairs texts with kept by index, so a shorter list would be read past its
        // end and a longer one would hold texts without a place.
        if (texts.size() != kept.size()) {
            return base::fail(AppError(AppError::Kind::Transcription, "the transcriber lost a chunk"));
        }
        run_language_ = transcriber->detected_language();
        if (!run_language_) {
            run_language_ = fallback_language(job_, settings_);
        }
        for (std::size_t k = 0; k < kept.size(); ++k) {
            chunk_texts[kept[k]] = std::move((texts)[k]);
        }
    }

    std::string transcript;
    if (inline_shots) {
        std::vector<std::uint64_t> starts;
        for (const audio::AudioChunk& chunk : listing) {
            starts.push_back(chunk.start_ms);
        }
        transcript =
            library::insert_screenshots_inline(starts, chunk_texts, shots, settings_.screenshotLinks);
    } else {
        transcript = library::append_screenshots_to_transcript(join_chunk_texts(chunk_texts), shots,
                                                               settings_.screenshotLinks);
    }
    // The heading goes only into the file. The caller gets the text without it, and
    // read_small_file strips it when a later run reuses the file, so the writer sees the same text
    // either way.
    TRY(storage::write_atomic(folder_ / transcript_file_name, std::string(transcript_heading) + transcript));
    return transcript;
}

// Without a writer choice the recording has no speech.
base::Result<std::string> PipelineRun::write_document(const std::string& template_text,
                                                      const std::string& transcript,
                                                      const std::optional<WriterChoice>& choice) {
    // Listed again rather than passed in, as a run that reuses its transcript has not listed them
    // yet.
    const std::vector<library::ShotFile> shots = library::recording_screenshots(folder_);
    if (!choice) {
        return library::no_speech_document(shots, settings_.screenshotLinks);
    }
    const std::string prompt =
        build_writer_prompt(template_text, !shots.empty(), language_instruction(run_language_, transcript));
    auto text = TRY(context_.providers.make_writer(*choice)->transform(prompt, transcript));
    return library::append_screenshots_to_output(text, shots, settings_.screenshotLinks);
}

base::Result<fs::path> PipelineRun::run() {
    // Worked out once, so that the keys read and the path taken below agree even if the file
    // appears or vanishes meanwhile. A job with a language set counts as having no transcript and
    // transcribes again.
    const bool transcript_present = !job_.language && storage::entry_exists(folder_ / transcript_file_name);
    TRY(read_keys(transcript_present));
    TRY(refuse_links());
    auto template_text = TRY(template_for_pipeline(job_.root, job_.project, job_.kind));
    // A run that reuses the transcript detects no language itself, so it takes over the one stored
    // earlier. This has to happen before the first write_state, which would otherwise store an
    // empty language.
    if (const auto previous = storage::read_pipeline_state(folder_)) {
        run_language_ = previous->language;
    }

    auto transcript =
        transcript_present ? read_small_file(folder_ / transcript_file_name) : make_transcript();
    if (!transcript) {
        return base::fail(std::move(transcript.error()));
    }

    // A run without speech writes its document without any writer, so a missing writer key does not matter.
    std::optional<WriterChoice> choice;
    if (!library::is_no_speech(*transcript)) {
        // By now the transcript is saved, so when this fails over a missing key, a later run
        // without a language override can go straight to writing.
        auto chosen = TRY(writer_choice());
        choice = std::move(chosen);
    }
    const std::string output(storage::document_name_for(job_.kind));
    TRY(write_state(PipelineStage::transforming, output));
    send(PipelineStage::transforming, output);

    auto document = TRY(write_document(template_text, *transcript, choice));
    const fs::path document_path = folder_ / output;
    // The document is in place before the done state and its event, so whoever sees "done" can
    // already open it.
    TRY(storage::write_atomic(document_path, document));
    TRY(write_state(PipelineStage::done, output));
    send(PipelineStage::done, output);
    return document_path;
}

// Tells of the failure in the state, in an event and in a line for the redactor. The message is
// redacted once at the top, so the state and the event share the same text.
void report_failure(const PipelineJob& job, const PipelineContext& context,
                    const std::vector<std::string>& keys, const AppError& error) {
    const fs::path folder = job.root / job.project / job.folder;
    const std::string message = base::redact_message(error.message(), keys);

    records::PipelineState state;
    state.version = 1;
    state.kind = job.kind;
    state.stage = PipelineStage::failed;
    state.updatedAt = local_timestamp();
    state.errorCode = std::string(error.code());
    state.errorMessage = message;
    if (const auto* provider = std::get_if<base::Provider>(&error.payload())) {
        state.errorProvider = *provider;
    }
    // This state starts out empty, so the language is copied over; a retry that reuses the
    // transcript picks it up in run().
    if (const auto current = storage::read_pipeline_state(folder)) {
        state.language = current->language;
    }
    (void)storage::write_pipeline_state(folder, state);  // the event and the log still tell

    records::PipelineStatus status = pipeline_status_event(job, PipelineStage::failed);
    status.errorCode = state.errorCode;
    status.errorMessage = message;
    status.errorProvider = state.errorProvider;
    context.sink.pipeline_status(status);

    const std::string line =
        fmt::format("pipeline failed {}/{}: {}: {}", job.project, job.folder, error.code(), message);
    // Redacted again as a whole, because the project and folder names were added after the message
    // had been redacted.
    context.redactor.redact(base::redact_message(line, keys));
}

}  // namespace

base::Result<fs::path> run_pipeline(const PipelineJob& job, const PipelineContext& context) {
    PipelineRun run(job, context);
    auto result = run.run();
    if (!result) {
        report_failure(job, context, run.run_keys(), result.error());
    }
    return result;
}

records::PipelineStatus pipeline_status_event(const PipelineJob& job, records::PipelineStage stage) {
    records::PipelineStatus status;
    status.project = job.project;
    status.folder = job.folder;
    status.stage = stage;
    return status;
}

std::string local_timestamp() {
    return base::format_local_timestamp(base::local_now());
}

std::string fallback_language(const PipelineJob& job, const RunSettings& settings) {
    return job.language.value_or(settings.language);
}

base::Status refuse_symlink(const fs::path& path) {
    if (storage::is_link(path)) {
        return base::fail(base::io_refused(base::IoRefusal::Symlink));
    }
    return {};
}

// Returns rising positions, which make_transcript uses to put the texts back. For durations
// {120000, 499, 500} the result is {0, 2}. A single chunk of 300 ms is kept, but two chunks of 300
// ms both drop out and the result is empty.
std::vector<std::size_t> audible_chunk_indices(const std::vector<audio::AudioChunk>& chunks) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks.size() == 1 || chunks[i].duration_ms > 499) {
            kept.push_back(i);
        }
    }
    return kept;
}

}  // namespace quorvale::pipeline
