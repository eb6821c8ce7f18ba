/*
 * Runs the proxy connection test end to end against a loopback HTTPS service, directly and with a
 * manual proxy configured. Each test builds its own service list and settings, passes them to
 * run_proxy_test with the TLS options that trust the test certificate, and compares the checks
 * that come back in the order of the list. The fixture starts a new service for every test, so
 * ports are known only at run time and go into the URLs, the expected labels and the pinned names.
 */
#include <gtest/gtest.h>

#include "net/proxy_check.hpp"
#include "support/child_process.hpp"
#include "support/loopback_http_server.hpp"
#include "support/proxy_peers.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::net {
namespace {

// The connection test against real peers: a loopback HTTPS service and tinyproxy asking for credentials.
class ProxyCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The certificate names both hosts the tests use in URLs, so a bypassed request can still
        // pass the TLS name check. A failed assertion here keeps the test body from running.
        auto certificate = testing::make_test_certificate(folder_.path(), {"service.test", "bypassed.test"});
        ASSERT_TRUE(certificate) << certificate.error();
        certificate_ = *certificate;
        service_ = std::make_unique<testing::LoopbackHttpServer>(certificate_);
        testing::serve_connection_test_routes(*service_);
        ASSERT_TRUE(service_->start());
    }

    // The host decides the route: a loopback address goes direct, while a name such as
    // service.test goes to the manual proxy unless the bypass list holds it.
    std::vector<ProxyTestService> services_on(std::string_view host) const {
        const std::string origin = "https://" + std::string(host) + ":" + std::to_string(service_->port());
        return {{"OpenAI", origin + "/v1/models"},
                {"Anthropic", origin + "/v1/models"},
                {"Quorvale downloads", origin + "/releases.json"}};
    }

    std::shared_ptr<ProxySettings> settings_with(ManualProxy manual) const {
        auto settings = std::make_shared<ProxySettings>([] { return SystemProxy{}; });
        settings->apply(std::move(manual));
        return settings;
    }

    testing::TempDir folder_;
    testing::TestCertificate certificate_;
    std::unique_ptr<testing::LoopbackHttpServer> service_;
};

TEST_F(ProxyCheckTest, DirectServicesAreAllReached) {
    const auto settings = settings_with({});
    const auto checks = run_proxy_test(settings, {}, services_on("127.0.0.1"), {certificate_.cert});
    ASSERT_TRUE(checks);
    const std::vector<ProxyCheck> expected{{"OpenAI", true, std::nullopt, std::nullopt},
                                           {"Anthropic", true, std::nullopt, std::nullopt},
                                           {"Quorvale downloads", true, std::nullopt, std::nullopt}};
    EXPECT_EQ(*checks, expected);
}

TEST_F(ProxyCheckTest, AProxyAskingForCredentialsIsNamedAndBypassedServicesGoDirect) {
    // The proxy demands credentials and the settings below hold none, so every request sent
    // through it must fail.
    auto proxy = testing::start_tinyproxy(folder_.path(), testing::ProxyCredentials{"quorvale", "s3cret"});
    ASSERT_TRUE(proxy) << proxy.error();
    const std::string label = "127.0.0.1:" + std::to_string(proxy->port);
    ManualProxy manual;
    manual.mode = ProxyMode::manual;
    manual.url = "http://" + label;
    manual.bypass = "bypassed.test";

    // The name service.test needs no pin: the request stops when the proxy asks for credentials,
    // before the service is contacted.
    std::vector<ProxyTestService> services = services_on("service.test");
    const std::string port = std::to_string(service_->port());
    services[1].url = "https://bypassed.test:" + port + "/v1/models";
    // The bypassed name is pinned to the loopback service: no resolver is asked.
    const TlsOptions tls{certificate_.cert, {"bypassed.test:" + port + ":127.0.0.1"}};
    const auto checks = run_proxy_test(settings_with(manual), {}, services, tls);
    ASSERT_TRUE(checks);
    ASSERT_EQ(checks->size(), 3u);
    const std::string asked =
        "the proxy " + label + " asked for a username and password; enter them in Settings \u203a Network";
    EXPECT_EQ((*checks)[0], (ProxyCheck{"OpenAI", false, label, asked}));
    EXPECT_EQ((*checks)[2], (ProxyCheck{"Quorvale downloads", false, label, asked}));
    // The bypassed service went direct, past the proxy that stops the others, and was reached.
    EXPECT_EQ((*checks)[1], (ProxyCheck{"Anthropic", true, std::nullopt, std::nullopt}));
}

TEST_F(ProxyCheckTest, KeysAndTheProxyPasswordNeverShowInErrors) {
    ManualProxy manual;
    manual.mode = ProxyMode::manual;
    // This proxy is never contacted, since the bypass pattern covers all three hosts. Its password
    // must be hidden from error text all the same.
    manual.url = "http://127.0.0.1:9";
    manual.username = "quorvale";
    manual.password = "hunter2pass";
    manual.bypass = "*.invalid";
    // Names pinned to a closed loopback port make the client quote them in its own failure text.
    const std::string port = std::to_string(testing::free_port());
    const std::vector<ProxyTestService> services{
        {"OpenAI", "https://sk-abcdefgh12345678.invalid:" + port + "/v1/models"},
        {"Anthropic", "https://hunter2pass.invalid:" + port + "/v1/models"},
        {"Quorvale downloads", "https://my-own-key-value.invalid:" + port + "/releases.json"},
    };
    TlsOptions tls;
    for (const char* host :
         {"sk-abcdefgh12345678.invalid", "hunter2pass.invalid", "my-own-key-value.invalid"}) {
        tls.resolve.push_back(std::string(host) + ":" + port + ":127.0.0.1");
    }
    // Each secret is known in a different way: the "sk-" key is in no list and must be recognised
    // by its form, "hunter2pass" is the password in the settings, and "my-own-key-value" is handed
    // over in the argument.
    const auto checks = run_proxy_test(settings_with(manual), {"my-own-key-value"}, services, tls);
    ASSERT_TRUE(checks);
    for (const ProxyCheck& check : *checks) {
        ASSERT_TRUE(check.error) << check.service;
        // Finding the mark proves that the error did quote the host name. Without this check, a
        // message that never mentioned the host would pass the search below.
        EXPECT_NE(check.error->find("[redacted]"), std::string::npos) << *check.error;
        for (const char* secret : {"sk-abcdefgh12345678", "hunter2pass", "my-own-key-value"}) {
            EXPECT_EQ(check.error->find(secret), std::string::npos) << *check.error;
        }
    }
}

}  // namespace
}  // namespace quorvale::net
