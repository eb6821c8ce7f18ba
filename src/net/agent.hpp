#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/client_failure.hpp"
#include "net/http_transport.hpp"
#include "net/proxy/proxy_endpoint.hpp"

namespace quorvale::net {

inline constexpr std::size_t max_response_body_bytes = 33'554'432;

// Which certificates the client trusts. Without a file: the system's roots.
struct TlsOptions {
    TlsOptions() = default;
    TlsOptions(std::optional<std::filesystem::path> ca, std::vector<std::string> pinned = {})
        : ca_file(std::move(ca)), resolve(std::move(pinned)) {}

    std::optional<std::filesystem::path> ca_file;
    // Names answered without the system's resolver, as curl's "host:port:address" entries; the tests pin
    // their service names to the loopback this way. Empty in the program.
    std::vector<std::string> resolve;
};

// The download client's limits: connecting, from the sent request to the answer's headers, and the body's
// low speed: a body that brings fewer than `low_speed_bytes_per_second` on average over a whole
// `low_speed_window` has stalled and ends as a timeout, however long a moving body takes. And the redirects
// it follows.
struct DownloadLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    std::chrono::milliseconds headers{std::chrono::seconds(60)};
    std::uint64_t low_speed_bytes_per_second = 10'000;
    std::chrono::milliseconds low_speed_window{std::chrono::seconds(60)};
    long max_redirects = 5;
};

enum class AgentKind {
    transport,  // redirects returned as answers, the request's own overall limit, http and https
    download,   // redirects followed, the download limits, https only
};

struct AgentSettings {
    AgentKind kind = AgentKind::transport;
    TlsOptions tls;
    DownloadLimits limits;
};

// The proxy as the HTTP client takes it.
struct ClientProxy {
    ProxyScheme scheme = ProxyScheme::http;
    std::string url;  // "scheme://host:port", the host in brackets when it holds ":"
    std::optional<std::string> username;
    std::optional<std::string> password;
};

// None when the client cannot use the endpoint.
std::optional<ClientProxy> client_proxy(const ProxyEndpoint& endpoint);

// One configured HTTP client with its own connections, its fixed proxy and its fixed settings.
class Agent {
public:
    virtual ~Agent() = default;
    virtual std::expected<HttpResponse, ClientFailure> send(const HttpRequest& request) = 0;
    // The headers are sent in this order, after the client's own.
    virtual std::expected<HttpStream, ClientFailure> get(
        const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers) = 0;
};

std::shared_ptr<Agent> make_curl_agent(const AgentSettings& settings,
                                       const std::optional<ClientProxy>& proxy);

}  // namespace quorvale::net
