/*
 * Checks network settings as typed and returns the normalized value or a message to show. The
 * address check relies on the endpoint parser; the others limit size in bytes and refuse control
 * characters.
 */
#include "net/proxy/proxy_input.hpp"

#include "base/failure.hpp"
#include "net/proxy/proxy_endpoint.hpp"
#include "net/proxy/proxy_messages.hpp"
#include "net/proxy/proxy_text.hpp"
#include "text/unicode.hpp"

namespace quorvale::net {
namespace {

constexpr std::size_t max_bypass_bytes = 8192;
constexpr std::size_t max_password_bytes = 512;

}  // namespace

std::expected<std::string, std::string> validate_proxy_url(std::string_view text) {
    // Tested before parsing, because the parser accepts user info and proxy_url would then drop it
    // without telling the user.
    if (text.find('@') != std::string_view::npos) {
        return base::fail(std::string(proxy_message::credentials_in_address));
    }
    const std::expected<ProxyEndpoint, std::string> endpoint = parse_proxy_address(text, ProxyScheme::http);
    if (!endpoint) {
        return base::fail(endpoint.error());
    }
    return proxy_url(*endpoint, false);
}

std::expected<std::string, std::string> validate_proxy_text(std::string_view text, std::size_t max_bytes) {
    const std::string_view trimmed = text::trim(text);
    if (trimmed.size() > max_bytes || proxy_text::has_control(trimmed)) {
        return base::fail(std::string(proxy_message::bad_text));
    }
    return std::string(trimmed);
}

std::expected<std::string, std::string> validate_proxy_bypass(std::string_view text) {
    const std::string_view trimmed = text::trim(text);
    if (trimmed.size() > max_bypass_bytes || proxy_text::has_control(trimmed, true)) {
        return base::fail(std::string(proxy_message::bad_bypass));
    }
    std::string joined;
    // Rejoining the pieces gives one separator style, so "a;b" becomes "a, b"; blank text gives an
    // empty string.
    for (std::string_view piece : proxy_text::split_list(trimmed)) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += piece;
    }
    return joined;
}

// Spaces at either end may belong to the password, so they are kept and count toward the limit.
std::expected<std::string, std::string> validate_proxy_password(std::string_view text) {
    if (text.size() > max_password_bytes || proxy_text::has_control(text)) {
        return base::fail(std::string(proxy_message::bad_password));
    }
    return std::string(text);
}

}  // namespace quorvale::net
