/*
 * Sends requests and opens streams through an agent picked for the URL's current proxy choice.
 * Each call resolves the choice, takes a cached agent or makes one, and sends after the cache lock
 * is released. Failures from the agent pass through one mapping, which puts them in terms of the
 * proxy where it can. Agents are shared pointers, so emptying the cache does not destroy one that
 * a running call still holds.
 */
#include "net/proxy_aware_client.hpp"

#include <fmt/format.h>

#include "base/failure.hpp"
#include "net/proxy_error_text.hpp"

namespace quorvale::net {
namespace {

constexpr std::size_t max_cached_agents = 8;

// The client's own text never carries the proxy password, but it is scrubbed all the same.
std::string without_password(std::string text, const std::optional<ProxyEndpoint>& choice) {
    // An empty password would match at every position, and the loop below would insert the marker
    // without end.
    if (!choice || !choice->password || choice->password->empty()) {
        return text;
    }
    const std::string& password = *choice->password;
    for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at)) {
        text.replace(at, password.size(), "[redacted]");
        // Steps over the ten characters of the marker, so that a password such as "act", which
        // occurs inside it, is not replaced again there. The number has to follow the marker's
        // length.
        at += 10;
    }
    return text;
}

}  // namespace

// A timeout is reported as one even when a proxy was in use. When proxy_error_text has no sentence
// for the failure, the client's own text is used, as for a direct connection.
TransportError transport_error(const ClientFailure& failure, const std::optional<ProxyEndpoint>& choice) {
    if (failure.kind == ClientFailure::Kind::timeout) {
        return TransportError::timeout();
    }
    if (choice) {
        if (std::optional<std::string> sentence = proxy_error_text(*choice, failure)) {
            return TransportError::proxy(std::move(*sentence));
        }
    }
    return TransportError::failed(without_password(failure.text, choice));
}

ProxyAwareClient::ProxyAwareClient(std::shared_ptr<ProxySettings> settings, AgentFactory agent_factory)
    : settings_(std::move(settings)), agent_factory_(std::move(agent_factory)) {}

std::expected<ProxyAwareClient::AgentChoice, TransportError> ProxyAwareClient::agent_for_url(
    std::string_view url) {
    // Resolved before the cache lock, so the settings' locks and this one are never held together.
    std::optional<ProxyEndpoint> choice = proxy_for_url(*settings_, url);

    const std::lock_guard lock(agents_mutex_);
    // Two empty choices compare equal, so all direct connections share one agent.
    for (const auto& [cached_choice, agent] : agents_) {
        if (cached_choice == choice) {
            return AgentChoice{agent, std::move(choice)};
        }
    }
    std::optional<ClientProxy> proxy;
    if (choice) {
        proxy = client_proxy(*choice);
        // Fails before the cache is touched, so a choice that cannot be used neither takes a place
        // nor pushes the other agents out.
        if (!proxy) {
            return base::fail(
                TransportError::proxy(fmt::format("the proxy {} is not valid", proxy_label(*choice))));
        }
    }
    // With eight agents cached, a ninth choice drops them all and the cache then holds one, so no
    // order of use has to be tracked.
    if (agents_.size() >= max_cached_agents) {
        agents_.clear();
    }
    // Made while the lock is held, so two threads that meet the same new choice do not each make
    // an agent.
    std::shared_ptr<Agent> agent = agent_factory_(proxy);
    agents_.emplace_back(choice, agent);
    return AgentChoice{std::move(agent), std::move(choice)};
}

std::size_t ProxyAwareClient::cached_agents() const {
    const std::lock_guard lock(agents_mutex_);
    return agents_.size();
}

std::expected<HttpResponse, TransportError> ProxyAwareClient::send(const HttpRequest& request) {
    std::expected<AgentChoice, TransportError> agent = agent_for_url(request.url);
    if (!agent) {
        return base::fail(std::move(agent.error()));
    }
    std::expected<HttpResponse, ClientFailure> response = agent->agent->send(request);
    if (!response) {
        return base::fail(transport_error(response.error(), agent->choice));
    }
    return std::move(*response);
}

std::expected<HttpStream, TransportError> ProxyAwareClient::get(std::string_view url) {
    return get_with(url, {});
}

std::expected<HttpStream, TransportError> ProxyAwareClient::get_from(std::string_view url,
                                                                     std::uint64_t offset) {
    // An open-ended range: offset 100 asks for "bytes=100-", from byte 100 to the end.
    return get_with(url, {{"Range", fmt::format("bytes={}-", offset)}});
}

std::expected<HttpStream, TransportError> ProxyAwareClient::get_with(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers) {
    std::expected<AgentChoice, TransportError> agent = agent_for_url(url);
    if (!agent) {
        return base::fail(std::move(agent.error()));
    }
    std::expected<HttpStream, ClientFailure> stream = agent->agent->get(std::string(url), headers);
    if (!stream) {
        return base::fail(transport_error(stream.error(), agent->choice));
    }
    return std::move(*stream);
}

std::shared_ptr<ProxyAwareClient> make_transport_client(std::shared_ptr<ProxySettings> settings,
                                                        TlsOptions tls) {
    AgentSettings agent_settings{AgentKind::transport, std::move(tls), {}};
    // The settings are captured by value because the client keeps the factory and calls it long
    // after this function has returned.
    return std::make_shared<ProxyAwareClient>(std::move(settings), [agent_settings](const auto& proxy) {
        return make_curl_agent(agent_settings, proxy);
    });
}

std::shared_ptr<ProxyAwareClient> make_download_client(std::shared_ptr<ProxySettings> settings,
                                                       TlsOptions tls, DownloadLimits limits) {
    AgentSettings agent_settings{AgentKind::download, std::move(tls), limits};
    return std::make_shared<ProxyAwareClient>(std::move(settings), [agent_settings](const auto& proxy) {
        return make_curl_agent(agent_settings, proxy);
    });
}

}  // namespace quorvale::net
