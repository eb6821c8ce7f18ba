#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_transport.hpp"
#include "pipeline/transcription/best_of.hpp"
#include "pipeline/transcription/transcriber.hpp"

namespace quorvale::pipeline {

// The defaults the providers hold for every OpenAI transcriber.
struct OpenAiTranscriptionConfig {
    std::string base_url;  // no trailing slash
    std::string model = "gpt-transcribe";
    std::optional<std::string> language;
    std::chrono::nanoseconds timeout = std::chrono::seconds(300);  // per request
    std::uint32_t candidates = 3;                                  // transcriptions asked for per chunk
};

// The public OpenAI API origin with the defaults above.
OpenAiTranscriptionConfig default_openai_transcription_config();

// Sends each chunk to the transcription service several times, one request after the other, and keeps the
// best answer; the end of each chosen text is the prompt of the next chunk.
class OpenAiTranscriber : public Transcriber {
public:
    struct Config {
        std::string api_key;
        std::string base_url;
        std::string model;
        std::optional<std::string> language;
        std::chrono::nanoseconds timeout;
        std::uint32_t candidates = 3;
    };

    OpenAiTranscriber(Config config, std::shared_ptr<net::HttpTransport> transport);

    base::Result<std::vector<std::string>> transcribe_source(ChunkSource& chunks,
                                                             const ChunkProgress& progress) override;
    std::optional<std::string> detected_language() const override { return std::nullopt; }

    const Config& config() const { return config_; }

    // One transcription request for one chunk.
    base::Result<TranscriptionCandidate> request_candidate(const audio::AudioChunk& chunk,
                                                          const std::optional<std::string>& prompt) const;

private:
    Config config_;
    std::shared_ptr<net::HttpTransport> transport_;
};

// The OpenAI form of make_transcriber: "auto" asks for no language. It cannot fail.
std::unique_ptr<Transcriber> make_openai_transcriber(const OpenAiTranscriptionConfig& config,
                                                     const OpenAiTranscriberChoice& choice,
                                                     std::shared_ptr<net::HttpTransport> transport);

// "chunk-{:03}.m4a" with the chunk's index.
std::string chunk_file_name(std::uint64_t index);

// The candidate in a 2xx answer: "text" must be a string; "logprobs" contributes the numbers of its objects'
// "logprob". Otherwise "Transcription failed: {status}/malformed_response".
base::Result<TranscriptionCandidate> parse_transcription_answer(std::uint16_t status, std::string_view body);

}  // namespace quorvale::pipeline
