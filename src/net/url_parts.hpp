#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvale::net {

struct UrlParts {
    std::string scheme;  // as written; empty when the URL names none
    std::string host;    // an IPv6 host keeps its brackets
};

// The scheme and the authority's host, read by the same parser that sends the request; none when the URL
// does not parse.
std::optional<UrlParts> url_scheme_and_host(std::string_view url);

}  // namespace quorvale::net
