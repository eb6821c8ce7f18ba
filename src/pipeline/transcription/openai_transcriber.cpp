/*
 * Turns audio chunks into texts through the OpenAI transcription endpoint. For each chunk in
 * order, transcribe_source loads the bytes, asks request_candidate for one or more answers, lets
 * best_of_pick choose one and feeds the end of that text into the next chunk's prompt.
 * request_candidate builds the multipart form, sends it and hands a 2xx answer to
 * parse_transcription_answer. Because each prompt depends on the text before it, chunks cannot be
 * sent out of order or side by side.
 */
#include "pipeline/transcription/openai_transcriber.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/failure.hpp"
#include "json/lookup.hpp"
#include "json/parse.hpp"
#include "net/service_hosts.hpp"
#include "pipeline/services/provider_errors.hpp"
#include "pipeline/transcription/multipart.hpp"
#include "text/code_point_tail.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

using base::AppError;
using Kind = AppError::Kind;

constexpr std::size_t prompt_characters = 200;

AppError transcription_failed(std::string message) {
    return AppError(Kind::Transcription, std::move(message));
}

// The end of the text chosen for the chunk before; nothing when that is blank.
std::optional<std::string> prompt_from(const std::string& previous) {
    const std::string_view kept = text::last_code_points(previous, prompt_characters);
    // Trimming serves only this test; the prompt keeps its surrounding white space.
    if (text::trim(kept).empty()) {
        return std::nullopt;
    }
    return std::string(kept);
}

}  // namespace

OpenAiTranscriptionConfig default_openai_transcription_config() {
    OpenAiTranscriptionConfig config;
    // No trailing slash, because request_candidate appends a path that begins with one.
    config.base_url = fmt::format("https://{}", net::service_hosts::openai_api);
    return config;
}

std::string chunk_file_name(std::uint64_t index) {
    // Three digits are a minimum, not a limit: index 7 gives chunk-007.m4a and 1234 gives
    // chunk-1234.m4a.
    return fmt::format("chunk-{:03}.m4a", index);
}

base::Result<TranscriptionCandidate> parse_transcription_answer(std::uint16_t status, std::string_view body) {
    const nlohmann::json answer = json::parse(body);
    const nlohmann::json* text = json::member(answer, "text");
    if (!json::is_string(text)) {
        return base::fail(
            transcription_failed(fmt::format("Transcription failed: {}/malformed_response", status)));
    }
    TranscriptionCandidate candidate;
    candidate.text = text->get<std::string>();
    const nlohmann::json* logprobs = json::member(answer, "logprobs");
    if (logprobs != nullptr && logprobs->is_array()) {
        std::vector<double> values;
        // Elements without a numeric logprob are passed over, so
        // [{"logprob":-0.1},{},{"logprob":-0.3}] gives -0.1 and -0.3. When none has one, the
        // candidate's logprobs stay untouched rather than becoming an empty list.
        for (const nlohmann::json& element : *logprobs) {
            const nlohmann::json* logprob = json::member(element, "logprob");
            if (logprob != nullptr && logprob->is_number()) {
                values.push_back(logprob->get<double>());
            }
        }
        if (!values.empty()) {
            candidate.logprobs = std::move(values);
        }
    }
    return candidate;
}

OpenAiTranscriber::OpenAiTranscriber(Config config, std::shared_ptr<net::HttpTransport> transport)
    : config_(std::move(config)), transport_(std::move(transport)) {}

base::Result<TranscriptionCandidate> OpenAiTranscriber::request_candidate(
    const audio::AudioChunk& chunk, const std::optional<std::string>& prompt) const {
    std::vector<MultipartPart> parts;
    parts.push_back({"file", std::string(chunk.bytes.begin(), chunk.bytes.end()),
                     chunk_file_name(chunk.index), "audio/mp4"});
    parts.push_back({"model", config_.model, std::nullopt, std::nullopt});
    parts.push_back({"response_format", "json", std::nullopt, std::nullopt});
    // An unset language or prompt is left out of the form altogether instead of being sent as an
    // empty part.
    if (config_.language) {
        parts.push_back({"language", *config_.language, std::nullopt, std::nullopt});
    }
    if (prompt) {
        parts.push_back({"prompt", *prompt, std::nullopt, std::nullopt});
    }
    const std::string boundary = multipart_boundary();
    std::optional<std::string> body = multipart_body(parts, boundary);
    // The boundary occurred in a part's value, audio included, so nothing is sent. A later attempt
    // draws a new counter and with it another boundary.
    if (!body) {
        return base::fail(transcription_failed("Transcription failed: multipart"));
    }

    net::HttpRequest request;
    request.method = net::HttpMethod::Post;
    request.url = config_.base_url + "/v1/audio/transcriptions";
    request.headers = {{"Authorization", "Bearer " + config_.api_key},
                       {"Content-Type", "multipart/form-data; boundary=" + boundary}};
    request.body = std::move(*body);
    request.timeout = config_.timeout;
    auto response = transport_->send(request);
    if (!response) {
        return base::fail(provider_network_error(ApiService::OpenAI, response.error()));
    }
    // A 3xx status that reaches this point counts as a failure too; only 200 to 299 goes on to the
    // parser.
    if (response->status < 200 || response->status > 299) {
        return base::fail(provider_http_error(ApiService::OpenAI, response->status, response->body,
                                              config_.api_key, transcription_failed, "Transcription"));
    }
    return parse_transcription_answer(response->status, response->body);
}

base::Result<std::vector<std::string>> OpenAiTranscriber::transcribe_source(ChunkSource& chunks,
                                                                            const ChunkProgress& progress) {
    const std::size_t count = chunks.listing().size();
    std::vector<std::string> texts;
    texts.reserve(count);
    // A configured 0 still makes one request, since without any no chunk could get a text.
    const std::uint32_t requests = std::max<std::uint32_t>(config_.candidates, 1);
    for (std::size_t position = 0; position < count; ++position) {
        // The chunk is valid only until the next load, so every attempt for it has to finish
        // before position moves on.
        const audio::AudioChunk& chunk = *TRY(chunks.load(position));
        const std::optional<std::string> prompt = texts.empty() ? std::nullopt : prompt_from(texts.back());
        std::vector<TranscriptionCandidate> candidates;
        std::optional<AppError> first_failure;
        // One success is enough for the chunk, so a failed attempt does not stop the loop. If one
        // of three requests times out, the pick is made from the other two and the failure is
        // dropped; the first failure is returned only when nothing can be picked. The requests run
        // in sequence, so their waiting times add up.
        for (std::uint32_t attempt = 0; attempt < requests; ++attempt) {
            auto candidate = request_candidate(chunk, prompt);
            if (candidate) {
                candidates.push_back(std::move(*candidate));
            } else if (!first_failure) {
                first_failure = std::move(candidate.error());
            }
        }
        const std::optional<std::size_t> chosen = best_of_pick(candidates);
        if (!chosen) {
            if (first_failure) {
                return base::fail(std::move(*first_failure));
            }
            return base::fail(transcription_failed("Transcription failed: no candidates"));
        }
        texts.push_back(std::move(candidates[*chosen].text));
        // The text is already stored here, so the first call reports 1 chunk done, not 0.
        if (progress) {
            progress(texts.size(), count);
        }
    }
    return texts;
}

std::unique_ptr<Transcriber> make_openai_transcriber(const OpenAiTranscriptionConfig& config,
                                                     const OpenAiTranscriberChoice& choice,
                                                     std::shared_ptr<net::HttpTransport> transport) {
    OpenAiTranscriber::Config made;
    made.api_key = choice.api_key;
    made.base_url = config.base_url;
    made.model = config.model;
    // Left unset for "auto", which makes request_candidate omit the language part.
    if (choice.language != "auto") {
        made.language = choice.language;
    }
    made.timeout = config.timeout;
    made.candidates = config.candidates;
    return std::make_unique<OpenAiTranscriber>(std::move(made), std::move(transport));
}

}  // namespace quorvale::pipeline
