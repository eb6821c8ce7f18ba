#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::net {

enum class ProxyScheme { http, https, socks4, socks4a, socks5, socks5h };

// The scheme's word in a URL ("socks5h").
std::string_view proxy_scheme_name(ProxyScheme scheme);
// 80 for http, 443 for https, 1080 for the SOCKS schemes.
std::uint16_t default_proxy_port(ProxyScheme scheme);
bool is_socks(ProxyScheme scheme);

// One proxy address. The password is a secret: it is never part of a label, a log line or a message.
struct ProxyEndpoint {
    std::string host;  // ASCII lower case; an IPv6 literal without brackets
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::uint16_t port = 0;
    ProxyScheme scheme = ProxyScheme::http;

    friend bool operator==(const ProxyEndpoint&, const ProxyEndpoint&) = default;
};

// A typed or stored address ("proxy.test", "socks5h://user:pass@[::1]:1080") as an endpoint, or the
// sentence that says what is wrong with it. The default scheme applies when the text names none.
std::expected<ProxyEndpoint, std::string> parse_proxy_address(std::string_view text,
                                                              ProxyScheme default_scheme);

// "host:port", or "[host]:port" for an IPv6 host; never with credentials.
std::string proxy_label(const ProxyEndpoint& endpoint);

// "scheme://" + the percent-encoded user info when asked for and present + the label.
std::string proxy_url(const ProxyEndpoint& endpoint, bool with_credentials);

}  // namespace quorvale::net
