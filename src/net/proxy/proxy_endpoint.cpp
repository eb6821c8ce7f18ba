/*
 * Turns proxy address text into a ProxyEndpoint and writes an endpoint back as a label or URL.
 * Parsing peels the text from the outside in: scheme, trailing slash, user info, then host and
 * port, with the first problem ending it in a message for the user. User info is percent-decoded
 * on the way in and encoded again on the way out, so an endpoint holds plain text. The functions
 * share no state.
 */
#include "net/proxy/proxy_endpoint.hpp"

#include <fmt/format.h>

#include <array>

#include "net/proxy/ip_address.hpp"
#include "net/proxy/proxy_messages.hpp"
#include "net/proxy/proxy_text.hpp"
#include "text/case_mapping.hpp"
#include "text/unicode.hpp"

namespace quorvale::net {
namespace proxy_message {

std::string unsupported_scheme(std::string_view scheme) {
    return fmt::format("Quorvale can't use a {}:// proxy; use http://, https:// or socks5://", scheme);
}

}  // namespace proxy_message

namespace {

constexpr std::size_t max_address_bytes = 2048;

// Matches in any letter case, and plain "socks" means socks5. An unknown word gives nullopt, which
// the parser reports instead of falling back to its default scheme.
std::optional<ProxyScheme> scheme_from_word(std::string_view typed) {
    const std::string word = text::ascii_lower(typed);
    struct Row {
        std::string_view word;
        ProxyScheme scheme;
    };
    static constexpr std::array<Row, 7> rows{{
        {"http", ProxyScheme::http},
        {"https", ProxyScheme::https},
        {"socks", ProxyScheme::socks5},
        {"socks4", ProxyScheme::socks4},
        {"socks4a", ProxyScheme::socks4a},
        {"socks5", ProxyScheme::socks5},
        {"socks5h", ProxyScheme::socks5h},
    }};
    for (const Row& row : rows) {
        if (row.word == word) {
            return row.scheme;
        }
    }
    return std::nullopt;
}

bool is_host_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Decimal digits with an optional leading "+", from 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // Also catches a lone "+", and the empty text left by "proxy.test:".
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps value at 65535 or less before the next multiplication,
        // so a long run of digits can't overflow 32 bits.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    if (value == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Gives nullopt for a cut-off or non-hex escape, and for a result that is not UTF-8. A "+" stays a
// plus sign.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must exist: "%41" has size 3, so at i = 0 the test is 2 >= 3 and decoding
        // goes on, while "%4" stops here.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Checked on the whole result because one character can span several escapes, as "%C3%A9"
    // does.
    if (!text::is_valid_utf8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

// Encodes everything but unreserved characters, so a ":" or "@" inside a name or password can't
// pass for a separator: "p@s:s" becomes "p%40s%3As".
std::string percent_encode(std::string_view text) {
    std::string encoded;
    for (char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded.push_back(c);
        } else {
            // Without the cast, a byte above 0x7F could be formatted as a negative number where
            // char is signed.
            encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        }
    }
    return encoded;
}

}  // namespace

std::string_view proxy_scheme_name(ProxyScheme scheme) {
    switch (scheme) {
        case ProxyScheme::http:
            return "http";
        case ProxyScheme::https:
            return "https";
        case ProxyScheme::socks4:
            return "socks4";
        case ProxyScheme::socks4a:
            return "socks4a";
        case ProxyScheme::socks5:
            return "socks5";
        case ProxyScheme::socks5h:
            return "socks5h";
    }
    return "http";
}

std::uint16_t default_proxy_port(ProxyScheme scheme) {
    switch (scheme) {
        case ProxyScheme::http:
            return 80;
        case ProxyScheme::https:
            return 443;
        default:
            return 1080;
    }
}

// Defined by exclusion, so a scheme added to the enum counts as SOCKS until it is named here.
bool is_socks(ProxyScheme scheme) {
    return scheme != ProxyScheme::http && scheme != ProxyScheme::https;
}

std::expected<ProxyEndpoint, std::string> parse_proxy_address(std::string_view text,
                                                              ProxyScheme default_scheme) {
    using std::unexpected;
    std::string_view rest = text::trim(text);
    if (rest.empty() || rest.size() > max_address_bytes || proxy_text::has_whitespace(rest) ||
        proxy_text::has_control(rest)) {
        return unexpected(std::string(proxy_message::address_missing));
    }

    ProxyEndpoint endpoint;
    endpoint.scheme = default_scheme;
    // A scheme in the text replaces the default, and must be settled before the port, whose
    // default depends on it.
    if (const std::size_t separator = rest.find("://"); separator != std::string_view::npos) {
        const std::string_view typed = rest.substr(0, separator);
        const std::optional<ProxyScheme> scheme = scheme_from_word(typed);
        if (!scheme) {
            return unexpected(proxy_message::unsupported_scheme(typed));
        }
        endpoint.scheme = *scheme;
        rest.remove_prefix(separator + 3);
    }

    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    // This runs before the user info is split off, so a "/", "?" or "#" in a password must arrive
    // percent-encoded.
    if (rest.find_first_of("#/?") != std::string_view::npos) {
        return unexpected(std::string(proxy_message::has_path));
    }

    std::optional<std::string_view> user_info;
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        user_info = rest.substr(0, at);
        rest.remove_prefix(at + 1);
    }

    std::string_view host;
    std::optional<std::string_view> port_text;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return unexpected(std::string(proxy_message::bad_host));
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return unexpected(std::string(proxy_message::bad_host));
            }
            port_text = after.substr(1);
        }
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        // Splitting at the last colon means a bare "::1" becomes host ":" and port "1", which the
        // host check refuses; brackets avoid the ambiguity.
        host = rest.substr(0, colon);
        port_text = rest.substr(colon + 1);
    } else {
        host = rest;
    }

    endpoint.port = default_proxy_port(endpoint.scheme);
    if (port_text) {
        const std::optional<std::uint16_t> port = parse_port(*port_text);
        if (!port) {
            return unexpected(std::string(proxy_message::bad_port));
        }
        endpoint.port = *port;
    }

    if (host.empty()) {
        return unexpected(std::string(proxy_message::bad_host));
    }
    // An IPv6 literal holds colons, which the name check would refuse, so literals are tried
    // first.
    if (!parse_ip_literal(host)) {
        for (char c : host) {
            if (!is_host_name_char(c)) {
                return unexpected(std::string(proxy_message::bad_host));
            }
        }
    }

    if (user_info) {
        // The first colon separates the two, so a password may contain more: "user:a:b" gives
        // "a:b". Splitting before decoding keeps an encoded "%3A" as part of the name.
        const std::size_t colon = user_info->find(':');
        const std::optional<std::string> username = percent_decode(user_info->substr(0, colon));
        if (!username) {
            return unexpected(std::string(proxy_message::bad_user_info));
        }
        if (!username->empty()) {
            endpoint.username = *username;
        }
        // "user:@host" stores an empty password, while "user@host" stores none.
        if (colon != std::string_view::npos) {
            const std::optional<std::string> password = percent_decode(user_info->substr(colon + 1));
            if (!password) {
                return unexpected(std::string(proxy_message::bad_user_info));
            }
            endpoint.password = *password;
        }
    }

    endpoint.host = text::ascii_lower(host);
    return endpoint;
}

std::string proxy_label(const ProxyEndpoint& endpoint) {
    // Only an IPv6 literal can hold a colon here, and without brackets its end would run into the
    // port.
    if (endpoint.host.find(':') != std::string::npos) {
        return fmt::format("[{}]:{}", endpoint.host, endpoint.port);
    }
    return fmt::format("{}:{}", endpoint.host, endpoint.port);
}

std::string proxy_url(const ProxyEndpoint& endpoint, bool with_credentials) {
    std::string user_info;
    // A password without a username is left out, as user info is written only when there is a
    // name.
    if (with_credentials && endpoint.username) {
        user_info = percent_encode(*endpoint.username);
        if (endpoint.password) {
            user_info += ':' + percent_encode(*endpoint.password);
        }
        user_info += '@';
    }
    return fmt::format("{}://{}{}", proxy_scheme_name(endpoint.scheme), user_info, proxy_label(endpoint));
}

}  // namespace quorvale::net
