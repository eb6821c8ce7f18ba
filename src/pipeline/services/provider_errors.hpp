#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "net/http_transport.hpp"

namespace quorvale::pipeline {

// The cloud service a message names.
enum class ApiService { OpenAI = 0, Anthropic = 1 };

std::string_view api_service_name(ApiService service);

// Turns a message into the error a caller reports.
using ErrorWrap = std::function<base::AppError(std::string message)>;

// The error for a cloud service's answer with a status outside 200 to 299: a rejected key, the rate limit, or
// "<label> failed: <status>/<reason>" with the service's error type as reason, its key hidden.
base::AppError provider_http_error(ApiService service, std::uint16_t status, std::string_view body,
                                  std::string_view key, const ErrorWrap& wrap, std::string_view label);

// "network_error" for a request that got no answer: "<service>: network error (timeout|transport)", or the
// proxy's own sentence after "<service>: ". The HTTP client's own text is never shown.
base::AppError provider_network_error(ApiService service, const net::TransportError& error);

// "transform_failed" carrying the message; what the writers pass as wrap.
base::AppError transform_failed_error(std::string message);

// "host:port" of a URL for messages (the port written, else 443 for "https://" and 80 otherwise); "the
// server" when the URL has no authority or does not parse.
std::string endpoint_label(std::string_view url);

}  // namespace quorvale::pipeline
