/*
 * Decides whether a string may be used as a download address. is_download_address first runs a
 * character check that needs no library, and asks the URL parser only when that check says no. A
 * yes from either is final, so the character check has to stay the stricter one: loosening it
 * would let addresses through that the parser never sees.
 */
#include "pipeline/models/download_address.hpp"

#include <optional>

#include "net/proxy/url_parts.hpp"

namespace quorvale::pipeline {
namespace {

constexpr std::string_view scheme = "https://";
// Far below curl's own limit on an address's length.
constexpr std::size_t plain_address_limit = 8192;

bool is_lower_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_alphanumeric(char c) {
    return is_lower_alphanumeric(c) || (c >= 'A' && c <= 'Z');
}

// Labels of [a-z0-9-], none empty, the last one starting with a letter, so that curl never reads the host
// as an IPv4 address.
bool is_plain_host(std::string_view host) {
    // The loop runs one step past the end, so the end closes the last label just as a dot does. An
    // empty host, "a..b" and "a." each yield an empty label and are refused.
    std::size_t label_start = 0;
    for (std::size_t index = 0; index <= host.size(); ++index) {
        if (index == host.size() || host[index] == '.') {
            if (index == label_start) {
                return false;
            }
            label_start = index + 1;
        } else if (!is_lower_alphanumeric(host[index]) && host[index] != '-') {
            return false;
        }
    }
    const char last_label_start = host[host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1];
    return last_label_start >= 'a' && last_label_start <= 'z';
}

bool is_plain_text(std::string_view text, std::string_view also) {
    for (const char c : text) {
        if (!is_alphanumeric(c) && std::string_view("/._~-").find(c) == std::string_view::npos &&
            also.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool plainly_download_address(std::string_view url) {
    if (!url.starts_with(scheme) || url.size() > plain_address_limit) {
        return false;
    }
    const std::string_view rest = url.substr(scheme.size());
    // Without a '/', find gives npos, which min turns into the length, so the whole rest counts as
    // host. A port or a query right after the host therefore fails here and goes to the parser.
    const std::size_t host_end = std::min(rest.find('/'), rest.size());
    const std::string_view after_host = rest.substr(host_end);
    const std::size_t query_start = std::min(after_host.find('?'), after_host.size());
    // The '?' itself is skipped: "/a?b=1" has query_start 2 and checks "/a" and "b=1". Without a
    // query the last substr starts at the end and is empty.
    return is_plain_host(rest.substr(0, host_end)) && is_plain_text(after_host.substr(0, query_start), "") &&
           is_plain_text(after_host.substr(query_start + (query_start < after_host.size() ? 1 : 0)), "=&");
}

bool parsed_download_address(const std::string& url) {
    const std::optional<net::ParsedUrl> parsed = net::parse_url(url);
    return parsed && url.starts_with(scheme) && url.size() > scheme.size() && url[scheme.size()] != '/' &&
           parsed->scheme == "https" && !parsed->user && url.find('#') == std::string::npos;
}

bool is_download_address(const std::string& url) {
    return plainly_download_address(url) || parsed_download_address(url);
}

}  // namespace quorvale::pipeline
