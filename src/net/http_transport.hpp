#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvale::net {

enum class HttpMethod { Get, Post };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Sent in this order; the transport adds none of its own.
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent only with Post.
    std::string body;
    // The limit for the whole exchange, from the start until the body has been read.
    std::chrono::nanoseconds timeout{std::chrono::seconds(300)};
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;
};

// Why a request failed. A status of 400 or more is an answer, never one of these.
struct TransportError {
    enum class Kind {
        Timeout,  // carries nothing: callers word it with their own limit
        Failed,   // the HTTP client's own one-line description
        Proxy,    // a complete user sentence about the proxy
    };

    Kind kind = Kind::Failed;
    std::string text;

    static TransportError timeout() { return {Kind::Timeout, {}}; }
    static TransportError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    static TransportError proxy(std::string sentence) { return {Kind::Proxy, std::move(sentence)}; }

    friend bool operator==(const TransportError&, const TransportError&) = default;
};

// The rest of a streamed body as it arrives. Dropping it ends the exchange.
class HttpBodyReader {
public:
    virtual ~HttpBodyReader() = default;
    // Fills the front of the buffer; 0 bytes means the body is complete.
    virtual std::expected<std::size_t, TransportError> read(std::span<char> buffer) = 0;
};

struct HttpStream {
    std::uint16_t status = 0;
    std::optional<std::uint64_t> content_length;
    std::unique_ptr<HttpBodyReader> body;
    // For a partial answer (206): the first byte of the body, from its "Content-Range".
    std::optional<std::uint64_t> range_start;
};

// One request and its whole answer in memory (at most 32 MiB). Safe to call from any thread.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual std::expected<HttpResponse, TransportError> send(const HttpRequest& request) = 0;
};

// A GET whose body is read as a stream, over https only. Safe to call from any thread.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual std::expected<HttpStream, TransportError> get(std::string_view url) = 0;
    // The body from byte `offset` on, asked for with a range request. A server that ignores ranges answers
    // 200 with the whole body, as does a client that cannot ask for one.
    virtual std::expected<HttpStream, TransportError> get_from(std::string_view url, std::uint64_t offset) {
        (void)offset;
        return get(url);
    }
};

}  // namespace quorvale::net
