#pragma once

#include <optional>

#include "net/proxy/bypass_rules.hpp"
#include "net/proxy/proxy_endpoint.hpp"

namespace quorvale::net {

// The proxies in force. The empty configuration sends every URL direct.
struct ProxyConfig {
    BypassRules bypass;
    std::optional<ProxyEndpoint> https;  // for https URLs
    std::optional<ProxyEndpoint> http;   // for every other URL

    friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};

}  // namespace quorvale::net
