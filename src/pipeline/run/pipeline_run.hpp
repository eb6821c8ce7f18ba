#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/redaction.hpp"
#include "pipeline/run/providers.hpp"
#include "records/enums.hpp"
#include "records/event_sink.hpp"
#include "records/records.hpp"
#include "storage/key_store.hpp"

namespace quorvale::pipeline {

// What a pipeline job hands to the run.
struct PipelineJob {
    std::filesystem::path root;
    std::string project;
    std::string folder;
    // "auto" or a code; set by re-transcription and imports, and then the transcript is made anew.
    std::optional<std::string> language;
    records::RecordingType kind = records::RecordingType::meeting;
};

// The settings of one run, copied under the settings mutex just before it starts.
struct RunSettings {
    std::string ollamaBaseUrl;
    std::string ollamaModel;
    std::filesystem::path whisper_model;
    std::string language;
    std::filesystem::path writer_model;
    std::optional<std::filesystem::path> vad_model;
    std::optional<std::filesystem::path> local_server;
    records::TranscriptionEngine transcription = records::TranscriptionEngine::openai;
    bool whisper_model_ready = false;
    records::ScreenshotPlacement screenshotPlacement = records::ScreenshotPlacement::inline_;
    records::ScreenshotLinks screenshotLinks = records::ScreenshotLinks::path;
    bool writer_model_ready = false;
    records::TransformProvider transformProvider = records::TransformProvider::claude;
};

// The services a run borrows from the application state, which outlives it.
struct PipelineContext {
    Providers& providers;
    storage::KeyStore& keys;
    records::EventSink& sink;
    base::Redactor& redactor;
    std::uint64_t chunk_ms = 120000;
    RunSettings settings;
};

inline constexpr std::string_view transcript_file_name = "transcript.md";
inline constexpr std::string_view transcript_heading = "# Transcript\n\n";

// Turns one recording folder into "transcript.md" and its document; returns the document's path. Every
// failure has been written to "pipeline.json", sent and logged (redacted) before it is returned.
base::Result<std::filesystem::path> run_pipeline(const PipelineJob& job, const PipelineContext& context);

// A status of the job's recording in the stage, with nothing else set.
records::PipelineStatus pipeline_status_event(const PipelineJob& job, records::PipelineStage stage);

// The local time now as "%Y-%m-%dT%H:%M:%S".
std::string local_timestamp();

// The job's language override, else the language setting.
std::string fallback_language(const PipelineJob& job, const RunSettings& settings);

// Fails with io_error "symlink" for a symbolic link; a missing path passes.
base::Status refuse_symlink(const std::filesystem::path& path);

// The positions of the chunks worth transcribing: all of a single chunk, else those longer than 499 ms.
std::vector<std::size_t> audible_chunk_indices(const std::vector<audio::AudioChunk>& chunks);

}  // namespace quorvale::pipeline
