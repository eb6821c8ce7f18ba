/*
 * Sends one non-streaming chat request to an Ollama server and turns the reply into document text
 * or an error. The checks run from the outside in: transport failure, HTTP status, JSON syntax,
 * cut-off marker, then the content itself. Text is returned only when it passes them all, and
 * there is no second attempt.
 */
#include "pipeline/writers/ollama_writer.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/redaction.hpp"
#include "json/lookup.hpp"
#include "json/parse.hpp"
#include "pipeline/services/provider_errors.hpp"
#include "pipeline/writers/writer_prompt.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

using base::AppError;
using json::member;
using Kind = AppError::Kind;

constexpr std::size_t longest_reason = 64;

// Takes the "error" string of a failure body, or "unknown" when that member is missing or not a
// string. Keys are redacted before the text is shortened to 64 code points, because a key cut in
// half might no longer be recognised.
std::string error_reason(std::string_view body) {
    const nlohmann::json answer = json::parse(body);
    const nlohmann::json* error = member(answer, "error");
    const std::string reason = error != nullptr && error->is_string() ? error->get<std::string>() : "unknown";
    return std::string(text::first_code_points(base::redact_key_tokens(reason), longest_reason));
}

}  // namespace

base::Result<std::string> OllamaWriter::transform(const std::string& instructions,
                                                 const std::string& transcript) {
    const auto body = ollama_chat_body(config_.model, instructions, transcript);
    if (!body.has_value()) {
        return transform_failed("Transform failed: request");
    }
    net::HttpRequest request;
    request.method = net::HttpMethod::Post;
    request.url = config_.base_url + "/api/chat";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = *body;
    request.timeout = config_.timeout;
    const auto response = config_.transport->send(request);
    if (!response.has_value()) {
        // Timeout and proxy errors get their own messages; a plain failure leaves the switch and
        // gets the general one below.
        switch (response.error().kind) {
            case net::TransportError::Kind::Timeout:
                return base::fail(
                    Kind::Network,
                    fmt::format("Ollama: no response from {} within {} s", endpoint_label(config_.base_url),
                                std::chrono::duration_cast<std::chrono::seconds>(config_.timeout).count()));
            case net::TransportError::Kind::Proxy:
                return base::fail(Kind::Network, fmt::format("Ollama: {}", response.error().text));
            case net::TransportError::Kind::Failed:
                break;
        }
        return base::fail(Kind::Network,
                         fmt::format("Ollama: could not reach {}", endpoint_label(config_.base_url)));
    }

    const std::uint16_t status = response->status;
    // Must come before the general status check, which would also catch 404 and lose the hint
    // about pulling the model.
    if (status == 404) {
        return transform_failed(
            fmt::format("Ollama model \"{}\" not found; run ollama pull {}", config_.model, config_.model));
    }
    if (status < 200 || status > 299) {
        return answer_failed(status, error_reason(response->body));
    }
    const nlohmann::json answer = json::parse(response->body);
    if (answer.is_discarded()) {
        return answer_failed(status, "malformed_response");
    }
    // A cut-off answer is never a document, whatever text it carries.
    if (const nlohmann::json* reason = member(answer, "done_reason");
        reason != nullptr && *reason == "length") {
        // A done_reason that is absent, or is not a string, does not lead here; such an answer
        // goes on to the content check.
        return base::fail(Kind::TransformTruncated);
    }
    const nlohmann::json* message = member(answer, "message");
    // The null check lets a missing message and a missing content end in the same
    // malformed_response error.
    const nlohmann::json* content = message != nullptr ? member(*message, "content") : nullptr;
    if (content == nullptr || !content->is_string()) {
        return answer_failed(status, "malformed_response");
    }
    std::string text = content->get<std::string>();
    // Trimming serves only this test: an answer of nothing but white space counts as empty, while
    // other text is returned with its outer white space intact.
    if (text::trim(text).empty()) {
        return answer_failed(status, "empty");
    }
    return text;
}

}  // namespace quorvale::pipeline
