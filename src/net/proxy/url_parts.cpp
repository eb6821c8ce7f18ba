/*
 * Takes URLs apart with libcurl's URL parser and copies the parts into strings of their own. The
 * scheme and host lookup builds on the full parse.
 */
#include "net/proxy/url_parts.hpp"

#include <curl/curl.h>

#include <memory>

namespace quorvale::net {
namespace {

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    // libcurl allocates the text, so it is copied and then released with curl_free.
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view url) {
    // libcurl takes a C string and would read only up to the NUL, so the URL is refused instead of
    // being read in part.
    if (url.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::unique_ptr<CURLU, UrlCleanup> handle(curl_url());
    const std::string text(url);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    std::optional<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
    std::optional<std::string> host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) {
        return std::nullopt;
    }
    return ParsedUrl{std::move(*scheme), std::move(*host), part(handle.get(), CURLUPART_PORT),
                     part(handle.get(), CURLUPART_USER), part(handle.get(), CURLUPART_PASSWORD)};
}

std::optional<UrlParts> url_scheme_and_host(std::string_view url) {
    const bool has_scheme = url.find("://") != std::string_view::npos;
    std::optional<ParsedUrl> parsed = parse_url(has_scheme ? std::string(url) : "http://" + std::string(url));
    if (!parsed) {
        return std::nullopt;
    }
    return UrlParts{has_scheme ? std::move(parsed->scheme) : std::string(), std::move(parsed->host)};
}

}  // namespace quorvale::net
