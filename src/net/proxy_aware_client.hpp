#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "net/agent.hpp"
#include "net/http_transport.hpp"
#include "net/proxy/proxy_settings.hpp"

namespace quorvale::net {

// Sends each request through the proxy that the settings choose for its URL at that moment, with one
// agent per proxy choice met (at most 8; a ninth choice empties the cache). Credentials are part of a
// choice, so a changed password gets a new agent.
// Threading: any thread. One mutex guards the agent cache; it is taken after the proxy choice is resolved,
// so the settings' locks and it are never held together, and it is let go before a request is sent.
class ProxyAwareClient final : public HttpTransport, public HttpClient {
public:
    using AgentFactory = std::function<std::shared_ptr<Agent>(const std::optional<ClientProxy>& proxy)>;

    struct AgentChoice {
        std::shared_ptr<Agent> agent;
        std::optional<ProxyEndpoint> choice;  // none: direct
    };

    ProxyAwareClient(std::shared_ptr<ProxySettings> settings, AgentFactory agent_factory);

    std::expected<HttpResponse, TransportError> send(const HttpRequest& request) override;
    std::expected<HttpStream, TransportError> get(std::string_view url) override;
    std::expected<HttpStream, TransportError> get_from(std::string_view url, std::uint64_t offset) override;

    // The agent for the URL's proxy choice, made when the cache has none.
    std::expected<AgentChoice, TransportError> agent_for_url(std::string_view url);
    std::size_t cached_agents() const;

private:
    std::expected<HttpStream, TransportError> get_with(
        std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers);

    std::shared_ptr<ProxySettings> settings_;
    AgentFactory agent_factory_;
    mutable std::mutex agents_mutex_;
    std::vector<std::pair<std::optional<ProxyEndpoint>, std::shared_ptr<Agent>>> agents_;
};

// The failure as the transport reports it: the proxy's own sentence when the failure is about the proxy, the
// client's text otherwise, with the proxy password never in it.
TransportError transport_error(const ClientFailure& failure, const std::optional<ProxyEndpoint>& choice);

// The client for whole requests in memory: redirects are answers, each request brings its own limit.
std::shared_ptr<ProxyAwareClient> make_transport_client(std::shared_ptr<ProxySettings> settings,
                                                        TlsOptions tls = {});
// The download client: https only, redirects followed, the download limits.
std::shared_ptr<ProxyAwareClient> make_download_client(std::shared_ptr<ProxySettings> settings,
                                                       TlsOptions tls = {}, DownloadLimits limits = {});

}  // namespace quorvale::net
