/*
 * Turns a failed request made through a proxy into a sentence for the user, or into nothing when
 * the failure cannot be pinned on the proxy. The failure's kind selects the sentence, and io
 * failures get their reason from io_kind_words.
 */
#include "net/proxy_error_text.hpp"

#include <fmt/format.h>

namespace quorvale::net {

std::string io_kind_words(base::IoErrorKind kind) {
    std::string words;
    for (char c : base::io_error_kind_name(kind)) {
        // A capital starts a new word, so "TimedOut" becomes "timed out". The emptiness test keeps
        // a space from going before the first word.
        if (c >= 'A' && c <= 'Z') {
            if (!words.empty()) {
                words.push_back(' ');
            }
            words.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            words.push_back(c);
        }
    }
    return words;
}

std::optional<std::string> proxy_error_text(const ProxyEndpoint& endpoint, const ClientFailure& failure) {
    const std::string label = proxy_label(endpoint);
    switch (failure.kind) {
        case ClientFailure::Kind::io:
            return fmt::format("could not reach the proxy {} ({})", label, io_kind_words(failure.io_kind));
        case ClientFailure::Kind::proxy_host_not_found:
            // With socks4 and socks5 the client resolves the target itself, so the name may be the target's.
            if (endpoint.scheme == ProxyScheme::socks4 || endpoint.scheme == ProxyScheme::socks5) {
                return std::nullopt;
            }
            return fmt::format("could not find the proxy {}", label);
        case ClientFailure::Kind::tunnel_refused:
            // 407 is HTTP's "Proxy Authentication Required". Whether the endpoint has a username
            // tells rejected credentials from missing ones.
            if (failure.text.find("407") != std::string::npos) {
                if (endpoint.username) {
                    return fmt::format("the proxy {} did not accept the username and password", label);
                }
                return fmt::format(
                    "the proxy {} asked for a username and password; enter them in Settings \u203a Network",
                    label);
            }
            return fmt::format("the proxy {} refused the connection ({})", label, failure.text);
        case ClientFailure::Kind::timeout:
        case ClientFailure::Kind::other:
            return std::nullopt;
    }
    // Reached only by a kind outside the listed values.
    return std::nullopt;
}

}  // namespace quorvale::net
