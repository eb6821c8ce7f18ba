/*
 * Splits a URL into scheme and host with libcurl's URL parser, giving none on any failure.
 */
#include "net/url_parts.hpp"

#include <curl/curl.h>

#include <memory>

namespace quorvale::net {
namespace {

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and then released with curl_free.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace

std::optional<UrlParts> url_scheme_and_host(std::string_view url) {
    const std::unique_ptr<CURLU, UrlCleanup> handle(curl_url());
    if (!handle) {
        return std::nullopt;
    }
    const bool has_scheme = url.find("://") != std::string_view::npos;
    // A URL without a scheme is read as http.
    const std::string text = has_scheme ? std::string(url) : "http://" + std::string(url);
    // The flag lets through schemes that libcurl can't transfer itself; without it such a URL
    // would be refused here.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    std::optional<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
    std::optional<std::string> host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) {
        return std::nullopt;
    }
    // The added "http" is not reported: "example.com:8080" gives an empty scheme and the host
    // "example.com", without the port.
    return UrlParts{has_scheme ? std::move(*scheme) : std::string(), std::move(*host)};
}

}  // namespace quorvale::net
