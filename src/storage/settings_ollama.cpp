#include "storage/settings_ollama.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "net/proxy/url_parts.hpp"
#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

constexpr std::size_t max_url_bytes = 2048;
constexpr std::size_t max_model_bytes = 128;

// Parsed as the HTTP client parses request addresses, without guessing a missing scheme.
bool is_plain_http_address(const std::string& text) {
    const std::size_t separator = text.find("://");
    if (separator == std::string::npos) {
        return false;
    }
    // User information would sit in the authority: everything up to the first "/" after the scheme.
    const std::size_t authority_end = text.find('/', separator + 3);
    const std::string_view authority = std::string_view(text).substr(
        separator + 3,
        authority_end == std::string::npos ? std::string::npos : authority_end - separator - 3);
    // The client would read "http:///path" as the host "path"; the address itself names none.
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return false;
    }
    const std::optional<net::ParsedUrl> url = net::parse_url(text);
    return url && (url->scheme == "http" || url->scheme == "https") && !url->user && !url->password;
}

bool is_model_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == ':' || c == '_';
}

}  // namespace

base::Result<std::string> validate_ollama_url(std::string_view text) {
    const std::string trimmed(text::trim(text));
    if (trimmed.empty() || trimmed.size() > max_url_bytes ||
        trimmed.find_first_of("#?") != std::string::npos || !is_plain_http_address(trimmed)) {
        return base::fail(base::AppError::Kind::InvalidOllamaUrl);
    }
    const std::size_t last = trimmed.find_last_not_of('/');
    return trimmed.substr(0, last + 1);
}

base::Result<std::string> validate_ollama_model(std::string_view text) {
    const std::string_view trimmed = text::trim(text);
    if (trimmed.empty() || trimmed.size() > max_model_bytes ||
        !std::all_of(trimmed.begin(), trimmed.end(), is_model_name_character)) {
        return base::fail(base::AppError::Kind::InvalidOllamaModel);
    }
    return std::string(trimmed);
}

}  // namespace quorvale::storage
