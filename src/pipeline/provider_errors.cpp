/*
 * Turns provider failures into errors with readable text, and a URL into a short host and port
 * label. provider_http_error sorts by status: refused keys and rate limits get fixed texts, and
 * the rest goes through the caller's wrap with just the error type read from the reply, not its
 * message.
 */
#include "pipeline/provider_errors.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "pipeline/writer_text.hpp"
#include "storage/redaction.hpp"

namespace quorvale::pipeline {
namespace {

constexpr std::size_t longest_reason = 64;

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    // A part that the URL lacks, such as a port, also comes back as an error code and so gives
    // nullopt.
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string value(text);
    curl_free(text);
    return value;
}

std::string error_type_of(std::string_view body) {
    // With exceptions off, a body that isn't JSON, such as an HTML page, gives a discarded value
    // that fails the object test and ends as "unknown".
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) {
        return "unknown";
    }
    const auto error = answer.find("error");
    if (error == answer.end() || !error->is_object()) {
        return "unknown";
    }
    const auto type = error->find("type");
    if (type == error->end() || !type->is_string()) {
        return "unknown";
    }
    return type->get<std::string>();
}

}  // namespace

std::string_view api_service_name(ApiService service) {
    return service == ApiService::Anthropic ? "Anthropic" : "OpenAI";
}

app::AppError provider_http_error(ApiService service, std::uint16_t status, std::string_view body,
                                  std::string_view key, const ErrorWrap& wrap, std::string_view label) {
    if (status == 401 || status == 403) {
        return app::AppError(
            app::AppError::Kind::ProviderAuth,
            fmt::format("{} rejected the API key (HTTP {})", api_service_name(service), status));
    }
    if (status == 429) {
        return app::AppError(
            app::AppError::Kind::RateLimited,
            fmt::format("{} rate limit reached; try Retry later", api_service_name(service)));
    }
    // Redaction comes before the cut: cutting first could leave part of a key that no longer
    // matches. Status 529 with type "overloaded_error" and label "Summary" gives "Summary failed:
    // 529/overloaded_error".
    const std::string reason =
        first_characters(storage::redact_message(error_type_of(body), {key}), longest_reason);
    return wrap(fmt::format("{} failed: {}/{}", label, status, reason));
}

app::AppError transform_failed_error(std::string message) {
    return app::AppError(app::AppError::Kind::Transform, std::move(message));
}

std::string endpoint_label(std::string_view url) {
    constexpr std::string_view unknown = "the server";
    const std::unique_ptr<CURLU, UrlCleanup> handle(curl_url());
    // c_str() below would end at a NUL, and the label would then describe just the front of the
    // URL.
    if (!handle || url.find('\0') != std::string_view::npos) {
        return std::string(unknown);
    }
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::string(unknown);
    }
    const std::optional<std::string> host = url_part(handle.get(), CURLUPART_HOST);
    if (!host || host->empty()) {
        return std::string(unknown);
    }
    const std::optional<std::string> port = url_part(handle.get(), CURLUPART_PORT);
    if (port) {
        return fmt::format("{}:{}", *host, *port);
    }
    // Without a port in the URL, localhost becomes "localhost:443" for https and "localhost:80"
    // otherwise.
    return fmt::format("{}:{}", *host, url.starts_with("https://") ? 443 : 80);
}

}  // namespace quorvale::pipeline
