#include "net/proxy/proxy_settings.hpp"

#include <gtest/gtest.h>

namespace quorvale::net {
namespace {

using namespace std::chrono_literals;

ProxyEndpoint endpoint(std::string host, std::uint16_t port, ProxyScheme scheme = ProxyScheme::http) {
    return {std::move(host), std::nullopt, std::nullopt, port, scheme};
}

ManualProxy manual_proxy(std::string url, std::string bypass = "") {
    ManualProxy manual;
    manual.mode = ProxyMode::manual;
    manual.url = std::move(url);
    manual.bypass = std::move(bypass);
    return manual;
}

// A system reader that counts its reads and a clock the test moves by hand.
struct SystemFixture {
    int reads = 0;
    SystemProxy system;
    std::chrono::steady_clock::time_point now{};
    ProxySettings settings{[this] {
                               ++reads;
                               return system;
                           },
                           [this] { return now; }};
};

TEST(ProxyResolution, LoopbackGoesDirectInEveryMode) {
    SystemFixture f;
    f.system.config.https = endpoint("sys.test", 1);
    f.system.config.http = endpoint("sys.test", 1);
    for (const ManualProxy& manual : {ManualProxy{}, manual_proxy("http://proxy.test:3128")}) {
        f.settings.apply(manual);
        for (const char* url : {"http://localhost/", "https://api.localhost:8443/x", "http://127.0.0.5/",
                                "http://[::1]:8080/", "https://LOCALHOST./"}) {
            EXPECT_EQ(proxy_for_url(f.settings, url), std::nullopt) << url;
        }
        EXPECT_TRUE(proxy_for_url(f.settings, "https://api.test/"));
    }
}

TEST(ProxyResolution, ManualProxyServesBothSchemesUnlessBypassed) {
    SystemFixture f;
    f.settings.apply(manual_proxy("http://proxy.test:3128", "*.corp.example, 10/8"));
    const ProxyEndpoint expected = endpoint("proxy.test", 3128);
    EXPECT_EQ(proxy_for_url(f.settings, "https://api.test/v1"), expected);
    EXPECT_EQ(proxy_for_url(f.settings, "http://api.test/v1"), expected);
    EXPECT_EQ(proxy_for_url(f.settings, "ws://api.test/v1"), expected);
    EXPECT_EQ(proxy_for_url(f.settings, "api.test/v1"), expected);
    EXPECT_EQ(proxy_for_url(f.settings, "https://a.corp.example/"), std::nullopt);
    EXPECT_EQ(proxy_for_url(f.settings, "https://10.9.8.7:8443/"), std::nullopt);
    EXPECT_EQ(proxy_for_url(f.settings, "https://user@a.corp.example:99/"), std::nullopt);
    EXPECT_EQ(proxy_for_url(f.settings, "http://[bad"), std::nullopt);
    EXPECT_EQ(f.reads, 0);
}

TEST(ProxyResolution, ManualAddressThatDoesNotParseGoesDirect) {
    SystemFixture f;
    for (const char* url : {"", "ftp://proxy.test", "proxy.test:0"}) {
        f.settings.apply(manual_proxy(url));
        EXPECT_EQ(effective_proxy_config(f.settings), ProxyConfig{}) << url;
    }
}

TEST(ProxyResolution, ManualCredentialsComeFromTheFieldsWhenAUserNameIsSet) {
    SystemFixture f;
    ManualProxy manual = manual_proxy("http://old:oldpass@proxy.test:3128");
    manual.username = "  alice ";
    manual.password = "s3cret";
    f.settings.apply(manual);
    auto chosen = proxy_for_url(f.settings, "https://api.test/");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->username, "alice");
    EXPECT_EQ(chosen->password, "s3cret");

    manual.password = "";
    f.settings.apply(manual);
    EXPECT_EQ(proxy_for_url(f.settings, "https://api.test/")->password, std::nullopt);

    manual.username = " ";
    manual.password = "ignored";
    f.settings.apply(manual);
    chosen = proxy_for_url(f.settings, "https://api.test/");
    EXPECT_EQ(chosen->username, "old");
    EXPECT_EQ(chosen->password, "oldpass");
}

TEST(ProxyResolution, NoneModeIsAlwaysDirect) {
    SystemFixture f;
    f.system.config.https = endpoint("sys.test", 1);
    ManualProxy manual = manual_proxy("http://proxy.test:3128");
    manual.mode = ProxyMode::none;
    f.settings.apply(manual);
    EXPECT_EQ(proxy_for_url(f.settings, "https://api.test/"), std::nullopt);
    EXPECT_EQ(f.reads, 0);
}

TEST(ProxyResolution, SystemModeUsesTheSlotOfTheScheme) {
    SystemFixture f;
    f.system.config.https = endpoint("s.test", 443);
    f.system.config.http = endpoint("h.test", 80);
    f.system.config.bypass = parse_bypass_list("intranet.test");
    EXPECT_EQ(proxy_for_url(f.settings, "HTTPS://api.test/"), endpoint("s.test", 443));
    EXPECT_EQ(proxy_for_url(f.settings, "http://api.test/"), endpoint("h.test", 80));
    EXPECT_EQ(proxy_for_url(f.settings, "https://intranet.test/"), std::nullopt);

    f.system.config.https.reset();
    f.settings.apply({});
    EXPECT_EQ(proxy_for_url(f.settings, "https://api.test/"), std::nullopt);
}

TEST(SystemProxyCache, IsReusedWhileFewerThanTenWholeSecondsHavePassed) {
    SystemFixture f;
    EXPECT_EQ(proxy_for_url(f.settings, "https://api.test/"), std::nullopt);
    EXPECT_EQ(f.reads, 1);
    f.now += 9900ms;
    proxy_for_url(f.settings, "https://api.test/");
    EXPECT_EQ(f.reads, 1);
    f.now += 100ms;
    proxy_for_url(f.settings, "https://api.test/");
    EXPECT_EQ(f.reads, 2);
    proxy_for_url(f.settings, "https://api.test/");
    EXPECT_EQ(f.reads, 2);
}

TEST(SystemProxyCache, ApplyAndForceReadAfresh) {
    SystemFixture f;
    cached_system_proxy(f.settings, false);
    EXPECT_EQ(f.reads, 1);
    apply_proxy_settings(f.settings, {});
    cached_system_proxy(f.settings, false);
    EXPECT_EQ(f.reads, 2);
    cached_system_proxy(f.settings, true);
    EXPECT_EQ(f.reads, 3);
    cached_system_proxy(f.settings, false);
    EXPECT_EQ(f.reads, 3);
}

TEST(SystemProxyCache, ANewReadIsSeenByLaterLookups) {
    SystemFixture f;
    EXPECT_EQ(proxy_for_url(f.settings, "https://api.test/"), std::nullopt);
    f.system.config.https = endpoint("s.test", 8080);
    EXPECT_EQ(proxy_for_url(f.settings, "https://api.test/"), std::nullopt);
    f.now += 10s;
    EXPECT_EQ(proxy_for_url(f.settings, "https://api.test/"), endpoint("s.test", 8080));
}

TEST(ChildProxyEnv, ProxyChosenSetsEveryVariable) {
    SystemFixture f;
    ManualProxy manual = manual_proxy("http://proxy.test:3128", "*.corp.example, foo*bar, 10/8");
    manual.username = "al ice";
    manual.password = "p@ss";
    f.settings.apply(manual);
    const std::string value = "http://al%20ice:p%40ss@proxy.test:3128";
    const std::string no_proxy = "localhost,127.0.0.1,::1,*.corp.example,10/8";
    const std::vector<platform::EnvChange> expected{
        {"HTTPS_PROXY", value}, {"https_proxy", value},      {"HTTP_PROXY", value},
        {"http_proxy", value},  {"ALL_PROXY", std::nullopt}, {"all_proxy", std::nullopt},
        {"NO_PROXY", no_proxy}, {"no_proxy", no_proxy},
    };
    EXPECT_EQ(child_proxy_env(f.settings, "https://api.anthropic.com"), expected);
}

TEST(ChildProxyEnv, DirectRemovesProxyVariablesOnlyOutsideSystemMode) {
    SystemFixture f;
    f.settings.apply(manual_proxy("http://proxy.test:3128", "api.test"));
    const std::vector<platform::EnvChange> removed{
        {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt},
        {"http_proxy", std::nullopt},  {"ALL_PROXY", std::nullopt},   {"all_proxy", std::nullopt},
    };
    EXPECT_EQ(child_proxy_env(f.settings, "https://api.test"), removed);

    ManualProxy none;
    none.mode = ProxyMode::none;
    f.settings.apply(none);
    EXPECT_EQ(child_proxy_env(f.settings, "https://api.test"), removed);

    f.settings.apply({});
    EXPECT_TRUE(child_proxy_env(f.settings, "https://api.test").empty());
}

}  // namespace
}  // namespace quorvale::net
