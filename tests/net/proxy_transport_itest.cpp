/*
 * Sends real requests through real proxy programs to loopback services and checks both the answers
 * and the wording of the failures. The suite starts the services and proxies once and shares them,
 * while each test builds its own clients. Some tests make an agent for a fixed proxy, which skips
 * the routing rules; the others go through the settings, where a loopback address is sent direct
 * and only a named host reaches the proxy. The names used as targets therefore matter as much as
 * the proxies: one is known to the SOCKS4a peer, and others must not resolve anywhere.
 */
#include <gtest/gtest.h>

#include "net/proxy_aware_client.hpp"
#include "support/child_process.hpp"
#include "support/loopback_http_server.hpp"
#include "support/proxy_peers.hpp"
#include "support/temp_dir.hpp"
#include "support/unresolvable_name.hpp"

namespace quorvale::net {
namespace {

using namespace std::chrono_literals;
using testing::ProxyCredentials;
using testing::ProxyPeer;

// The proxies that ask for credentials are started with this pair. The failure test also searches
// every error text for its password.
const ProxyCredentials good_credentials{"quorvale", "s3cret-Pa55"};
constexpr std::string_view service_name = "service.test";
const std::string unresolvable_host = testing::unresolvable_name("host");
const std::string unresolvable_proxy = testing::unresolvable_name("proxy");

HttpRequest get_request(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = 15s;
    return request;
}

// Describes one of the local proxies without going through settings, so no bypass or loopback rule
// applies to it.
ClientProxy proxy_at(ProxyScheme scheme, std::uint16_t port,
                     const std::optional<ProxyCredentials>& credentials = {}) {
    ProxyEndpoint endpoint{"127.0.0.1", std::nullopt, std::nullopt, port, scheme};
    if (credentials) {
        endpoint.username = credentials->username;
        endpoint.password = credentials->password;
    }
    // Dereferenced without a check, so the port must be one that client_proxy accepts. Port 0
    // would give an empty optional.
    return *client_proxy(endpoint);
}

// Real proxies (tinyproxy with and without authentication, microsocks, dante and our SOCKS4a peer) in
// front of a loopback HTTPS service, shared by the tests of this suite.
class ProxyTransportTest : public ::testing::Test {
protected:
    // The order matters: the certificate is written into the folder, the HTTPS service needs the
    // certificate, and the proxies get the same folder for their own files.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<testing::TempDir>();
        auto certificate = testing::make_test_certificate(folder_->path(), {std::string(service_name)});
        ASSERT_TRUE(certificate) << certificate.error();
        certificate_ = std::make_unique<testing::TestCertificate>(*certificate);

        service_ = std::make_unique<testing::LoopbackHttpServer>(*certificate_);
        service_->routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello through the proxy", "text/plain");
        });
        ASSERT_TRUE(service_->start());
        // Without a certificate this server speaks plain HTTP, which gives the tests a target that
        // needs no tunnel.
        plain_service_ = std::make_unique<testing::LoopbackHttpServer>();
        plain_service_->routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("plain hello", "text/plain");
        });
        ASSERT_TRUE(plain_service_->start());

        // Takes the result by value so that the started peer can be moved out of it. A failed
        // assertion returns from this lambda only, so that pointer stays null and the next proxy
        // is still started.
        const auto start = [](auto started, std::unique_ptr<ProxyPeer>& peer) {
            ASSERT_TRUE(started) << started.error();
            peer = std::make_unique<ProxyPeer>(std::move(*started));
        };
        const std::filesystem::path folder = folder_->path();
        start(testing::start_tinyproxy(folder), tinyproxy_);
        start(testing::start_tinyproxy(folder, good_credentials), tinyproxy_auth_);
        start(testing::start_microsocks(folder, good_credentials), microsocks_);
        start(testing::start_dante(folder), dante_);
        start(testing::start_socks4a_peer(folder, QUORVALE_PEER_SOCKS4A_PEER,
                                          {{std::string(service_name), "127.0.0.1"}}),
              socks4a_);
    }

    static void TearDownTestSuite() {
        // Proxies stop before the services behind them, and the folder goes last because the
        // others were set up with files in it. Resetting a pointer that is still null does
        // nothing, so this also works after a setup that stopped halfway.
        for (auto* peer : {&tinyproxy_, &tinyproxy_auth_, &microsocks_, &dante_, &socks4a_}) {
            peer->reset();
        }
        service_.reset();
        plain_service_.reset();
        certificate_.reset();
        folder_.reset();
    }

    // Builds a URL with a host of the caller's choice, where service_->url() gives one that the
    // client treats as loopback. With service.test the request goes to the manual proxy; with the
    // loopback form it would go direct and test no proxy.
    static std::string service_url(std::string_view host) {
        return "https://" + std::string(host) + ":" + std::to_string(service_->port()) + "/hello";
    }

    // A transport whose manual proxy is the given address; requests to non-loopback names go through it.
    std::shared_ptr<ProxyAwareClient> client_through(
        const std::string& address, const std::optional<ProxyCredentials>& credentials = {}) {
        // Fresh settings on every call, so nothing carries over from an earlier proxy. They are
        // kept in the fixture because a test may build a second client on the same choice.
        settings_ = std::make_shared<ProxySettings>([] { return SystemProxy{}; });
        ManualProxy manual;
        manual.mode = ProxyMode::manual;
        manual.url = address;
        if (credentials) {
            manual.username = credentials->username;
            manual.password = credentials->password;
        }
        settings_->apply(manual);
        return make_transport_client(settings_, tls());
    }

    // Trusts the suite's own certificate, without which the HTTPS requests would fail
    // verification. No names are pinned, so lookups are left to the proxy or the system.
    static TlsOptions tls() { return {certificate_->cert}; }
    static std::string at(std::string_view scheme, const std::unique_ptr<ProxyPeer>& peer) {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(peer->port);
    }

    static std::unique_ptr<testing::TempDir> folder_;
    static std::unique_ptr<testing::TestCertificate> certificate_;
    static std::unique_ptr<testing::LoopbackHttpServer> service_;
    static std::unique_ptr<testing::LoopbackHttpServer> plain_service_;
    // Each pointer is null until its proxy has started, and the tests read the port through it
    // without a check.
    static std::unique_ptr<ProxyPeer> tinyproxy_, tinyproxy_auth_, microsocks_, dante_, socks4a_;
    std::shared_ptr<ProxySettings> settings_;
};

std::unique_ptr<testing::TempDir> ProxyTransportTest::folder_;
std::unique_ptr<testing::TestCertificate> ProxyTransportTest::certificate_;
std::unique_ptr<testing::LoopbackHttpServer> ProxyTransportTest::service_;
std::unique_ptr<testing::LoopbackHttpServer> ProxyTransportTest::plain_service_;
std::unique_ptr<ProxyPeer> ProxyTransportTest::tinyproxy_, ProxyTransportTest::tinyproxy_auth_,
    ProxyTransportTest::microsocks_, ProxyTransportTest::dante_, ProxyTransportTest::socks4a_;

TEST_F(ProxyTransportTest, EveryProxyKindCarriesRequests) {
    struct Route {
        std::string name;
        ClientProxy proxy;
    };
    // Covers each scheme with at least one program that speaks it. Only tinyproxy_auth_ and
    // microsocks were started with credentials, so only their routes carry them.
    const std::vector<Route> routes{
        {"tinyproxy", proxy_at(ProxyScheme::http, tinyproxy_->port)},
        {"tinyproxy with Basic authentication",
         proxy_at(ProxyScheme::http, tinyproxy_auth_->port, good_credentials)},
        {"microsocks socks5", proxy_at(ProxyScheme::socks5, microsocks_->port, good_credentials)},
        {"microsocks socks5h", proxy_at(ProxyScheme::socks5h, microsocks_->port, good_credentials)},
        {"dante socks4", proxy_at(ProxyScheme::socks4, dante_->port)},
        {"dante socks5", proxy_at(ProxyScheme::socks5, dante_->port)},
        {"dante socks5h", proxy_at(ProxyScheme::socks5h, dante_->port)},
        {"peer socks4", proxy_at(ProxyScheme::socks4, socks4a_->port)},
        {"peer socks4a", proxy_at(ProxyScheme::socks4a, socks4a_->port)},
    };
    for (const Route& route : routes) {
        // The agent is made for this proxy directly. A client working from settings would send
        // these loopback URLs past the proxy, and the test would pass without using one.
        const auto agent = make_curl_agent({AgentKind::transport, tls(), {}}, route.proxy);
        auto response = agent->send(get_request(service_->url("/hello")));
        ASSERT_TRUE(response) << route.name << ": " << response.error().text;
        EXPECT_EQ(response->status, 200) << route.name;
        EXPECT_EQ(response->body, "hello through the proxy") << route.name;

        // The same agent now fetches a plain HTTP URL. An HTTP proxy gets this as a request to
        // forward, not as a tunnel to open, so both of its ways of working are covered.
        auto plain = agent->send(get_request(plain_service_->url("/hello")));
        ASSERT_TRUE(plain) << route.name << ": " << plain.error().text;
        EXPECT_EQ(plain->body, "plain hello") << route.name;
    }
}

TEST_F(ProxyTransportTest, ClientReachesANamedServiceThroughTheChosenProxy) {
    // SOCKS4a hands the host name to the proxy, so service.test is looked up in the peer's table
    // and not on this machine.
    auto transport = client_through(at("socks4a", socks4a_));
    auto response = transport->send(get_request(service_url(service_name)));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, "hello through the proxy");

    // Uses the settings that client_through stored above, so it must come after that call. The
    // download client has to follow the same proxy choice as the transport.
    auto downloads = make_download_client(settings_, tls());
    auto stream = downloads->get(service_url(service_name));
    ASSERT_TRUE(stream) << stream.error().text;
    std::string buffer(256, '\0');
    auto got = stream->body->read(buffer);
    ASSERT_TRUE(got);
    // The text is 23 bytes long and the buffer holds 256, so one read is expected to bring all of
    // it. Only the bytes reported as read are compared, since the rest of the buffer is still
    // filled with zeros.
    EXPECT_EQ(std::string_view(buffer.data(), *got), "hello through the proxy");
}

TEST_F(ProxyTransportTest, ProxyFailuresBecomeTheirSentences) {
    // Nothing listens on this port, so a connection to it is refused at once. The HTTP and the
    // SOCKS case share it.
    const std::uint16_t closed = testing::free_port();
    struct Case {
        std::string name;
        std::string address;
        std::optional<ProxyCredentials> credentials;
        std::string url;
        std::string expected;
    };
    const std::string label_auth = "127.0.0.1:" + std::to_string(tinyproxy_auth_->port);
    const std::string label_socks = "127.0.0.1:" + std::to_string(microsocks_->port);
    const std::string label_dante = "127.0.0.1:" + std::to_string(dante_->port);
    const std::string label_plain = "127.0.0.1:" + std::to_string(tinyproxy_->port);
    // The user name is right and only the password is wrong, so the proxy has to check the
    // password to refuse it.
    const ProxyCredentials wrong{good_credentials.username, "wrong-password"};
    // Each case pairs a proxy address and credentials with a target and the exact sentence
    // expected. Targets are named hosts throughout, because a loopback address would go past the
    // proxy. The sentences separate four situations: the proxy wants credentials, it rejects those
    // it got, it refuses the connection for a reason quoted in brackets, or it cannot be reached
    // or found itself.
    const std::vector<Case> cases{
        {"tinyproxy asks for credentials", at("http", tinyproxy_auth_), std::nullopt,
         service_url(service_name),
         "the proxy " + label_auth +
             " asked for a username and password; enter them in Settings \u203a Network"},
        // tinyproxy answers wrong credentials with 401 rather than 407.
        {"tinyproxy refuses wrong credentials", at("http", tinyproxy_auth_), wrong, service_url(service_name),
         "the proxy " + label_auth + " refused the connection (HTTP/1.0 401 Unauthorized)"},
        {"tinyproxy cannot reach the target", at("http", tinyproxy_), std::nullopt,
         service_url(unresolvable_host),
         "the proxy " + label_plain + " refused the connection (HTTP/1.1 500 Unable to connect)"},
        {"microsocks asks for credentials", at("socks5h", microsocks_), std::nullopt,
         service_url(service_name),
         "the proxy " + label_socks +
             " asked for a username and password; enter them in Settings \u203a Network"},
        {"microsocks refuses wrong credentials", at("socks5h", microsocks_), wrong, service_url(service_name),
         "the proxy " + label_socks + " did not accept the username and password"},
        {"dante refuses socks4a", at("socks4a", dante_), std::nullopt, service_url(service_name),
         "the proxy " + label_dante + " refused the connection (request rejected or failed)"},
        {"dante cannot resolve the target", at("socks5h", dante_), std::nullopt,
         service_url(unresolvable_host),
         "the proxy " + label_dante + " refused the connection (host unreachable)"},
        {"closed port", "http://127.0.0.1:" + std::to_string(closed), std::nullopt, service_url(service_name),
         "could not reach the proxy 127.0.0.1:" + std::to_string(closed) + " (connection refused)"},
        {"closed SOCKS port", "socks5h://127.0.0.1:" + std::to_string(closed), good_credentials,
         service_url(service_name),
         "could not reach the proxy 127.0.0.1:" + std::to_string(closed) + " (connection refused)"},
        {"proxy name not found", "http://" + unresolvable_proxy + ":3128", std::nullopt,
         service_url(service_name), "could not find the proxy " + unresolvable_proxy + ":3128"},
    };
    for (const Case& c : cases) {
        auto transport = client_through(c.address, c.credentials);
        auto response = transport->send(get_request(c.url));
        ASSERT_FALSE(response) << c.name << ": status " << response->status;
        // The kind is checked apart from the text: it marks the failure as the proxy's, where a
        // failure that may be the target's has the kind Failed.
        EXPECT_EQ(response.error().kind, TransportError::Kind::Proxy)
            << c.name << ": " << response.error().text;
        EXPECT_EQ(response.error().text, c.expected) << c.name;
        // Neither password may appear in any message, whether the proxy accepted it, refused it or
        // was never reached.
        EXPECT_EQ(response.error().text.find(good_credentials.password), std::string::npos) << c.name;
        EXPECT_EQ(response.error().text.find("wrong-password"), std::string::npos) << c.name;
    }
}

TEST_F(ProxyTransportTest, FailuresThatMayBeTheTargetsAreTheClientsText) {
    // With socks5 the client resolves the target itself: a missing name is not the proxy's fault.
    auto transport = client_through(at("socks5", dante_));
    auto response = transport->send(get_request(service_url(unresolvable_host)));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, TransportError::Kind::Failed) << response.error().text;

    // Here the proxy's own name is missing. Over http this gives "could not find the proxy", but
    // with socks5 the client also looks up the target itself, so the failure is not blamed on the
    // proxy.
    transport = client_through("socks5://" + unresolvable_proxy + ":1080");
    response = transport->send(get_request(service_url(service_name)));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, TransportError::Kind::Failed) << response.error().text;
}

TEST_F(ProxyTransportTest, PlainHttpThroughAnAuthenticatingProxyIsAnAnswer) {
    // Without a tunnel the proxy's 407 is the answer to the request itself.
    auto transport = client_through(at("http", tinyproxy_auth_));
    // The scheme is http on purpose. The same proxy asked for an HTTPS target gives a transport
    // error, because there the tunnel fails before any request reaches the service. Here the
    // caller gets a normal response and has to look at the status.
    auto response = transport->send(get_request("http://" + std::string(service_name) + ":" +
                                                std::to_string(plain_service_->port()) + "/hello"));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 407);
}

TEST_F(ProxyTransportTest, LoopbackNeverGoesThroughTheProxy) {
    // The proxy address is a closed port, so a request sent to it could not succeed. Getting the
    // body proves that the client went direct.
    auto transport = client_through("http://127.0.0.1:" + std::to_string(testing::free_port()));
    auto response = transport->send(get_request(service_->url("/hello")));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, "hello through the proxy");
}

}  // namespace
}  // namespace quorvale::net
