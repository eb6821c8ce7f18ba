#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvale::net {

// A URL as the HTTP client reads it.
struct ParsedUrl {
    std::string scheme;
    std::string host;  // never empty; an IPv6 host keeps its brackets
    std::optional<std::string> port;
    std::optional<std::string> user;
    std::optional<std::string> password;
};

// Reads the URL with the parser that sends the requests, schemes it does not support included; none when it
// does not parse, holds a NUL, or names no host.
std::optional<ParsedUrl> parse_url(std::string_view url);

struct UrlParts {
    std::string scheme;  // as written; empty when the URL names none
    std::string host;    // an IPv6 host keeps its brackets
};

// The scheme and the authority's host, a URL without a scheme read as http; none when it does not parse.
std::optional<UrlParts> url_scheme_and_host(std::string_view url);

}  // namespace quorvale::net
