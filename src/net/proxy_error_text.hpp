#pragma once

#include <optional>
#include <string>

#include "base/io_error_kind.hpp"
#include "net/client_failure.hpp"
#include "net/proxy/proxy_endpoint.hpp"

namespace quorvale::net {

// The sentence that tells the user why a connection through this proxy failed, or none when the failure
// says nothing about the proxy. It names the proxy by its label only.
std::optional<std::string> proxy_error_text(const ProxyEndpoint& endpoint, const ClientFailure& failure);

// The kind's name in lower-case words: "connection refused", "timed out".
std::string io_kind_words(base::IoErrorKind kind);

}  // namespace quorvale::net
