/*
 * Asks one of two web services for a document and reduces their differently shaped answers to
 * plain text or an error. Each transform builds its JSON body, hands it to post with its own
 * headers, then judges the reason the answer stopped before it accepts any text. post deals with
 * request, network, status and parsing failures, so the transforms look only at parsed 2xx
 * answers. Both end in nonblank, which keeps a blank document from counting as success.
 */
#include "pipeline/writers/cloud_writers.hpp"

#include <nlohmann/json.hpp>

#include "base/failure.hpp"
#include "json/lookup.hpp"
#include "json/parse.hpp"
#include "pipeline/services/provider_errors.hpp"
#include "pipeline/writers/writer_prompt.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

using json::is_string;
using json::member;
using Kind = base::AppError::Kind;

// A 2xx answer whose body is JSON.
struct JsonAnswer {
    // Kept beside the body so that errors found later, while reading the content, can still report
    // the status.
    std::uint16_t status;
    nlohmann::json body;
};

// Sends the body and turns every failure short of a 2xx JSON answer into the service's error.
base::Result<JsonAnswer> post(ApiService service, const std::shared_ptr<net::HttpTransport>& transport,
                              std::string url, std::vector<std::pair<std::string, std::string>> headers,
                              const json::Written& body, std::chrono::nanoseconds timeout,
                              std::string_view key) {
    // A body that could not be written ends the call before anything is sent.
    if (!body.has_value()) {
        return transform_failed("Transform failed: request");
    }
    net::HttpRequest request;
    request.method = net::HttpMethod::Post;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = *body;
    request.timeout = timeout;
    auto response = transport->send(request);
    // No response at all is a network error; a response with a bad status is handled separately
    // below, where its body helps to build the error.
    if (!response.has_value()) {
        return base::fail(provider_network_error(service, response.error()));
    }
    // Both ends count as success: 200 and 299 pass, while 199, 302 and 500 become errors.
    if (response->status < 200 || response->status > 299) {
        return base::fail(provider_http_error(service, response->status, response->body, key,
                                              transform_failed_error, "Transform"));
    }
    nlohmann::json answer = json::parse(response->body);
    if (answer.is_discarded()) {
        return answer_failed(response->status, "malformed_response");
    }
    return JsonAnswer{response->status, std::move(answer)};
}

// Passes the text through unchanged, surrounding white space included, unless it holds nothing but
// white space.
base::Result<std::string> nonblank(std::string text, std::uint16_t status) {
    if (text::trim(text).empty()) {
        return answer_failed(status, "empty");
    }
    return text;
}

}  // namespace

// Members are written in the order they appear here and nothing sorts them, so a new one must go
// in at its byte-order place: "max_completion_tokens" comes before "messages" because "a" sorts
// before "e".
json::Written openai_chat_body(std::string_view model, std::uint32_t max_completion_tokens,
                               std::string_view user_text) {
    json::Writer out(json::Layout::compact);
    out.begin_object();
    out.key("max_completion_tokens");
    out.unsigned_integer(max_completion_tokens);
    out.key("messages");
    write_chat_messages(out, user_text);
    out.key("model");
    out.string(model);
    out.end_object();
    return std::move(out).finish();
}

// The byte order holds inside the nested objects too, as with "content" before "role". The system
// prompt is a member of its own here, and the messages array holds a single user message with the
// instructions and transcript.
json::Written anthropic_body(std::string_view model, std::string_view effort, std::uint32_t max_tokens,
                             std::string_view user_text) {
    json::Writer out(json::Layout::compact);
    out.begin_object();
    out.key("fallbacks");
    out.string("default");
    out.key("max_tokens");
    out.unsigned_integer(max_tokens);
    out.key("messages");
    out.begin_array();
    out.begin_object();
    out.key("content");
    out.string(user_text);
    out.key("role");
    out.string("user");
    out.end_object();
    out.end_array();
    out.key("model");
    out.string(model);
    out.key("output_config");
    out.begin_object();
    out.key("effort");
    out.string(effort);
    out.end_object();
    out.key("system");
    out.string(writer_system_prompt);
    out.end_object();
    return std::move(out).finish();
}

// Reads the first choice only. The finish reason is checked before the message, so partial text
// never leaves this method.
base::Result<std::string> OpenAiChatWriter::transform(const std::string& instructions,
                                                      const std::string& transcript) {
    const auto body = openai_chat_body(config_.model, config_.max_completion_tokens,
                                       escape_transcript(instructions, transcript));
    const auto answer =
        TRY(post(ApiService::OpenAI, config_.transport, config_.base_url + "/v1/chat/completions",
                 {{"Authorization", "Bearer " + config_.key}, {"Content-Type", "application/json"}}, body,
                 config_.timeout, config_.key));
    const std::uint16_t status = answer.status;
    const nlohmann::json* choices = member(answer.body, "choices");
    // The empty check must come before front(), which is undefined on an empty array.
    if (choices == nullptr || !choices->is_array() || choices->empty()) {
        return answer_failed(status, "malformed_response");
    }
    const nlohmann::json& first = choices->front();
    // A refused or cut-off answer is never a document, whatever text it carries.
    if (const nlohmann::json* reason = member(first, "finish_reason"); is_string(reason)) {
        if (*reason == "content_filter") {
            return base::fail(Kind::TransformRefused);
        }
        if (*reason == "length") {
            return base::fail(Kind::TransformTruncated);
        }
    }
    const nlohmann::json* message = member(first, "message");
    const nlohmann::json* content = message != nullptr ? member(*message, "content") : nullptr;
    // Missing, null or non-string content turns into an empty string, so it is reported as "empty"
    // and not as "malformed_response".
    return nonblank(is_string(content) ? content->get<std::string>() : std::string(), status);
}

// The answer's text may be spread over several content blocks, which are gathered into one string
// once the stop reason allows it.
base::Result<std::string> AnthropicWriter::transform(const std::string& instructions,
                                                     const std::string& transcript) {
    const auto body = anthropic_body(config_.model, config_.effort, config_.max_tokens,
                                     escape_transcript(instructions, transcript));
    const auto answer = TRY(post(ApiService::Anthropic, config_.transport, config_.base_url + "/v1/messages",
                                 {{"x-api-key", config_.key},
                                  {"anthropic-version", "2026-10-21"},
                                  {"anthropic-beta", "server-side-fallback-2026-07-01"},
                                  {"content-type", "application/json"}},
                                 body, config_.timeout, config_.key));
    const std::uint16_t status = answer.status;
    // Comes before the blocks are read, so text from a refused or cut-off answer is dropped. An
    // absent or different reason lets the answer through.
    if (const nlohmann::json* reason = member(answer.body, "stop_reason"); is_string(reason)) {
        if (*reason == "refusal") {
            return base::fail(Kind::TransformRefused);
        }
        if (*reason == "max_tokens") {
            return base::fail(Kind::TransformTruncated);
        }
    }
    const nlohmann::json* content = member(answer.body, "content");
    // An empty array passes this test and ends as "empty" below; only an absent or non-array
    // content is malformed.
    if (content == nullptr || !content->is_array()) {
        return answer_failed(status, "malformed_response");
    }
    std::string text;
    for (const nlohmann::json& block : *content) {
        const nlohmann::json* type = member(block, "type");
        const nlohmann::json* block_text = member(block, "text");
        // Blocks of other types are skipped, and the text blocks are joined in order with no
        // separator: "Ab", a non-text block, then "cd" gives "Abcd". The string check on the text
        // also makes the get_ref below valid.
        if (is_string(type) && *type == "text" && is_string(block_text)) {
            text += block_text->get_ref<const std::string&>();
        }
    }
    return nonblank(std::move(text), status);
}

}  // namespace quorvale::pipeline
