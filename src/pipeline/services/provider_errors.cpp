/*
 * Sorts the ways a cloud service request can fail into the program's error kinds and words them,
 * and names the endpoint of a URL. For an HTTP answer the status decides first: a rejected key and
 * the rate limit get fixed sentences, and only the remaining statuses look into the body for a
 * reason and go through the caller's wrap. A request without an answer becomes a Network error
 * worded by its transport kind.
 */
#include "pipeline/services/provider_errors.hpp"

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "base/redaction.hpp"
#include "json/parse.hpp"
#include "net/proxy/url_parts.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

constexpr std::size_t longest_reason = 64;

// Each level is checked for presence and kind before it is read, since get on a value that is not
// a string throws. {"error":{"type":"overloaded"}} gives "overloaded", while
// {"error":"overloaded"} gives "unknown".
std::string error_type_of(std::string_view body) {
    const nlohmann::json answer = json::parse(body);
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

base::AppError provider_http_error(ApiService service, std::uint16_t status, std::string_view body,
                                  std::string_view key, const ErrorWrap& wrap, std::string_view label) {
    // These two cases return before wrap is used, so they keep their own kinds whichever caller
    // asks.
    if (status == 401 || status == 403) {
        return base::AppError(
            base::AppError::Kind::ProviderAuth,
            fmt::format("{} rejected the API key (HTTP {})", api_service_name(service), status));
    }
    if (status == 429) {
        return base::AppError(
            base::AppError::Kind::RateLimited,
            fmt::format("{} rate limit reached; try Retry later", api_service_name(service)));
    }
    // The key is hidden before the cut. Cutting first could leave part of a key that no longer
    // matches the whole one.
    const std::string reason = std::string(
        text::first_code_points(base::redact_message(error_type_of(body), {key}), longest_reason));
    return wrap(fmt::format("{} failed: {}/{}", label, status, reason));
}

base::AppError provider_network_error(ApiService service, const net::TransportError& error) {
    const std::string_view name = api_service_name(service);
    switch (error.kind) {
        case net::TransportError::Kind::Timeout:
            return base::AppError(base::AppError::Kind::Network,
                                 fmt::format("{}: network error (timeout)", name));
        case net::TransportError::Kind::Proxy:
            return base::AppError(base::AppError::Kind::Network, fmt::format("{}: {}", name, error.text));
        case net::TransportError::Kind::Failed:
            break;
    }
    return base::AppError(base::AppError::Kind::Network, fmt::format("{}: network error (transport)", name));
}

base::AppError transform_failed_error(std::string message) {
    return base::AppError(base::AppError::Kind::Transform, std::move(message));
}

std::string endpoint_label(std::string_view url) {
    const std::optional<net::ParsedUrl> parsed = net::parse_url(url);
    if (!parsed) {
        return "the server";
    }
    if (parsed->port) {
        return fmt::format("{}:{}", parsed->host, *parsed->port);
    }
    return fmt::format("{}:{}", parsed->host, url.starts_with("https://") ? 443 : 80);
}

}  // namespace quorvale::pipeline
