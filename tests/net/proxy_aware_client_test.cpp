/*
 * Checks which curl agent a proxy-aware client picks for a URL, how long it keeps that agent, and
 * how a proxy endpoint becomes the form the client takes. A proxy choice is applied to shared
 * settings, the client is asked for an agent by URL, and a recording factory shows whether the
 * agent was newly made or came from the cache. Settings can change between two lookups on the same
 * client, so the cache tests switch proxies without building a new client.
 */
#include "net/proxy_aware_client.hpp"

#include <gtest/gtest.h>

namespace quorvale::net {
namespace {

// A client whose factory records the proxies it was asked for.
struct CountingClient {
    std::shared_ptr<ProxySettings> settings = std::make_shared<ProxySettings>([] { return SystemProxy{}; });
    std::vector<std::optional<ClientProxy>> made;
    // The factory captures this, so a CountingClient must stay where it was built. The list it
    // writes to is declared above the client, so it exists before the client and outlives it.
    ProxyAwareClient client{settings, [this](const std::optional<ClientProxy>& proxy) {
                                made.push_back(proxy);
                                return make_curl_agent({}, proxy);
                            }};

    void use_proxy(std::string url, std::string username = "", std::optional<std::string> password = {}) {
        ManualProxy manual;
        manual.mode = ProxyMode::manual;
        manual.url = std::move(url);
        manual.username = std::move(username);
        manual.password = std::move(password);
        settings->apply(manual);
    }
};

TEST(AgentCache, OneAgentPerProxyChoice) {
    CountingClient c;
    c.use_proxy("http://proxy.test:3128");
    const auto first = c.client.agent_for_url("https://api.openai.com/v1/models");
    const auto second = c.client.agent_for_url("http://api.anthropic.com/v1/models");
    ASSERT_TRUE(first && second);
    // Different hosts and even different schemes share one agent, because the cache goes by the
    // proxy choice and not by the URL.
    EXPECT_EQ(first->agent, second->agent);
    EXPECT_EQ(first->choice, second->choice);
    EXPECT_EQ(c.made.size(), 1u);

    // Loopback goes direct: a second agent, made without a proxy.
    const auto direct = c.client.agent_for_url("http://127.0.0.1:8080/health");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->choice, std::nullopt);
    EXPECT_NE(direct->agent, first->agent);
    ASSERT_EQ(c.made.size(), 2u);
    EXPECT_FALSE(c.made[1]);
    EXPECT_EQ(c.client.cached_agents(), 2u);
}

TEST(AgentCache, CredentialsArePartOfTheChoice) {
    CountingClient c;
    c.use_proxy("http://proxy.test:3128", "alice", "one");
    const auto first = c.client.agent_for_url("https://api.test/");
    // Only the password changes here. An agent cached by proxy address alone would go on sending
    // "one".
    c.use_proxy("http://proxy.test:3128", "alice", "two");
    const auto second = c.client.agent_for_url("https://api.test/");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->agent, second->agent);
    ASSERT_EQ(c.made.size(), 2u);
    ASSERT_TRUE(c.made[1]);
    EXPECT_EQ(c.made[1]->url, "http://proxy.test:3128");
    EXPECT_EQ(c.made[1]->username, "alice");
    EXPECT_EQ(c.made[1]->password, "two");

    // The earlier choice keeps its agent.
    c.use_proxy("http://proxy.test:3128", "alice", "one");
    EXPECT_EQ(c.client.agent_for_url("https://api.test/")->agent, first->agent);
    EXPECT_EQ(c.made.size(), 2u);
}

TEST(AgentCache, ANinthChoiceEmptiesTheCache) {
    CountingClient c;
    // Ports 1 to 8 give eight distinct choices, which the cache holds together.
    for (int port = 1; port <= 8; ++port) {
        c.use_proxy("http://proxy.test:" + std::to_string(port));
        ASSERT_TRUE(c.client.agent_for_url("https://api.test/"));
    }
    EXPECT_EQ(c.client.cached_agents(), 8u);
    // The ninth choice drops all eight agents and then stores its own, so the count goes from 8 to
    // 1 and not to 9.
    c.use_proxy("socks5h://[::1]:1080");
    const auto ninth = c.client.agent_for_url("https://api.test/");
    ASSERT_TRUE(ninth);
    EXPECT_EQ(c.client.cached_agents(), 1u);
    EXPECT_EQ(c.made.back()->url, "socks5h://[::1]:1080");
    EXPECT_EQ(c.client.agent_for_url("https://api.test/")->agent, ninth->agent);
    EXPECT_EQ(c.made.size(), 9u);
}

TEST(ClientProxyTest, CopiesTheEndpointWithoutCredentialsInTheUrl) {
    const auto proxy = client_proxy({"2001:db8::1", "u@ser", "p:ss", 8080, ProxyScheme::socks4a});
    ASSERT_TRUE(proxy);
    // An IPv6 host gets brackets, so its colons stay apart from the one before the port.
    // Credentials with "@" or ":" travel as separate fields and need no escaping.
    EXPECT_EQ(proxy->url, "socks4a://[2001:db8::1]:8080");
    EXPECT_EQ(proxy->username, "u@ser");
    EXPECT_EQ(proxy->password, "p:ss");
    EXPECT_EQ(proxy->scheme, ProxyScheme::socks4a);
}

TEST(ClientProxyTest, RefusesEndpointsTheClientCannotUse) {
    // Port 0 and a host with a space in it are among the endpoints that yield no proxy at all.
    const ProxyEndpoint refused[] = {
        {"proxy.test", std::nullopt, std::nullopt, 0, ProxyScheme::http},
        {"", std::nullopt, std::nullopt, 3128, ProxyScheme::http},
        {"proxy test", std::nullopt, std::nullopt, 3128, ProxyScheme::socks5},
    };
    for (const ProxyEndpoint& endpoint : refused) {
        EXPECT_FALSE(client_proxy(endpoint)) << "'" << endpoint.host << "' port " << endpoint.port;
    }
}

}  // namespace
}  // namespace quorvale::net
