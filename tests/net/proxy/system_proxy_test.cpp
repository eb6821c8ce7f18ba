#include "net/proxy/system_proxy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/internet_settings.hpp"

namespace quorvale::net {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

EnvReader reader_of(const Env& env) {
    return [&env](std::string_view name) -> std::optional<std::string> {
        const auto found = env.find(name);
        if (found == env.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

std::optional<std::string> label_of(const std::optional<ProxyEndpoint>& endpoint) {
    if (!endpoint) {
        return std::nullopt;
    }
    return proxy_url(*endpoint, false);
}

struct EnvCase {
    std::string name;
    Env env;
    std::optional<std::string> https;
    std::optional<std::string> http;
};

class EnvironmentProxy : public ::testing::TestWithParam<EnvCase> {};

TEST_P(EnvironmentProxy, FollowsThePrecedenceOfTheVariables) {
    const EnvCase& c = GetParam();
    const std::optional<SystemProxy> proxy = env_system_proxy(reader_of(c.env));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(label_of(proxy->config.https), c.https);
    EXPECT_EQ(label_of(proxy->config.http), c.http);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, EnvironmentProxy,
    ::testing::Values(
        EnvCase{"OnlyHttpProxy",
                {{"HTTP_PROXY", "proxy.test:3128"}},
                "http://proxy.test:3128",
                "http://proxy.test:3128"},
        EnvCase{"HttpsAndLowerHttp",
                {{"HTTPS_PROXY", "a.test:1"}, {"http_proxy", "b.test:2"}},
                "http://a.test:1",
                "http://b.test:2"},
        EnvCase{"AllProxyAlone",
                {{"ALL_PROXY", "socks5h://s.test:1080"}},
                "socks5h://s.test:1080",
                "socks5h://s.test:1080"},
        EnvCase{"UpperBeforeLower",
                {{"HTTPS_PROXY", "u.test:1"}, {"https_proxy", "l.test:1"}},
                "http://u.test:1",
                "http://u.test:1"},
        EnvCase{"LowerWhenUpperBlank",
                {{"HTTPS_PROXY", " \t"}, {"https_proxy", "l.test:1"}},
                "http://l.test:1",
                "http://l.test:1"},
        EnvCase{"AllBeforeTheOtherScheme",
                {{"HTTPS_PROXY", "s.test:1"}, {"all_proxy", "a.test:2"}},
                "http://s.test:1",
                "http://a.test:2"},
        EnvCase{"HttpServesHttpsLast", {{"http_proxy", "h.test:8"}}, "http://h.test:8", "http://h.test:8"},
        EnvCase{
            "UnparsableValueLeavesNoEndpoint", {{"HTTP_PROXY", "ftp://x.test"}}, std::nullopt, std::nullopt},
        EnvCase{"EachSlotParsedOnItsOwn",
                {{"HTTPS_PROXY", "proxy.test:0"}, {"HTTP_PROXY", "h.test:8"}},
                std::nullopt,
                "http://h.test:8"}),
    [](const auto& info) { return info.param.name; });

TEST(EnvironmentProxyTest, BlankOrMissingVariablesGiveNone) {
    EXPECT_FALSE(env_system_proxy(reader_of({})));
    EXPECT_FALSE(env_system_proxy(reader_of({{"HTTP_PROXY", "   "}, {"NO_PROXY", "a.test"}})));
}

TEST(EnvironmentProxyTest, NoProxyGivesTheBypassRules) {
    const Env env{
        {"HTTP_PROXY", "proxy.test:3128"}, {"NO_PROXY", ".corp.test,10/8"}, {"no_proxy", "other.test"}};
    const std::optional<SystemProxy> proxy = env_system_proxy(reader_of(env));
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(bypass_matches(proxy->config.bypass, "a.corp.test"));
    EXPECT_TRUE(bypass_matches(proxy->config.bypass, "10.1.1.1"));
    EXPECT_FALSE(bypass_matches(proxy->config.bypass, "other.test"));
    EXPECT_EQ(proxy->config.bypass.entries, (std::vector<std::string>{".corp.test", "10/8"}));
}

// Counts the reads of the stored settings, so a test can see that the environment came first.
class StoredSettings : public platform::InternetSettingsReader {
public:
    explicit StoredSettings(std::optional<platform::InternetSettingsValues> values)
        : values_(std::move(values)) {}
    std::optional<platform::InternetSettingsValues> read() const override {
        ++reads;
        return values_;
    }
    mutable int reads = 0;

private:
    std::optional<platform::InternetSettingsValues> values_;
};

platform::InternetSettingsValues enabled_server(std::string server) {
    platform::InternetSettingsValues values;
    values.proxy_enable = 1;
    values.proxy_server = std::move(server);
    return values;
}

TEST(ReadSystemProxy, TheEnvironmentComesFirstEvenWhenNothingParses) {
    const StoredSettings stored(enabled_server("p.test:8080"));
    const Env env{{"HTTP_PROXY", "ftp://x.test"}};
    const SystemProxy proxy = read_system_proxy(reader_of(env), stored);
    EXPECT_EQ(stored.reads, 0);
    EXPECT_EQ(proxy.origin, ProxyOrigin::environment);
    EXPECT_EQ(proxy.config, ProxyConfig{});
}

TEST(ReadSystemProxy, BlankEnvironmentFallsBackToTheStoredSettings) {
    const StoredSettings stored(enabled_server("p.test:8080"));
    const SystemProxy proxy = read_system_proxy(reader_of({{"HTTP_PROXY", "  "}}), stored);
    EXPECT_EQ(stored.reads, 1);
    EXPECT_EQ(proxy.origin, ProxyOrigin::windows);
    EXPECT_EQ(label_of(proxy.config.https), "http://p.test:8080");
}

TEST(ReadSystemProxy, SettingsThatDoNotOpenMeanDirect) {
    const StoredSettings stored(std::nullopt);
    EXPECT_EQ(read_system_proxy(reader_of({}), stored), SystemProxy{});
}

struct WindowsCase {
    std::string name;
    platform::InternetSettingsValues stored;
    std::optional<std::string> https;
    std::optional<std::string> http;
    std::optional<ProxyUnsupported> unsupported;
    std::optional<ProxyOrigin> origin;
};

platform::InternetSettingsValues with(platform::InternetSettingsValues values,
                                      void (*change)(platform::InternetSettingsValues&)) {
    change(values);
    return values;
}

std::string auto_detect_blob(bool on) {
    std::string blob(12, '\0');
    blob[8] = static_cast<char>(on ? 0x09 : 0x01);
    return blob;
}

class WindowsSettings : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsSettings, GiveTheEndpointsAndTheUnsupportedParts) {
    const WindowsCase& c = GetParam();
    const SystemProxy proxy = parse_windows_proxy_server(windows_proxy_values(c.stored));
    EXPECT_EQ(label_of(proxy.config.https), c.https);
    EXPECT_EQ(label_of(proxy.config.http), c.http);
    EXPECT_EQ(proxy.unsupported, c.unsupported);
    EXPECT_EQ(proxy.origin, c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Values, WindowsSettings,
    ::testing::Values(
        WindowsCase{"OneServer", enabled_server("p.test:8080"), "http://p.test:8080", "http://p.test:8080",
                    std::nullopt, ProxyOrigin::windows},
        WindowsCase{"ListByProtocol", enabled_server("http=h.test:80;https=s.test:443;ftp=f.test:21"),
                    "http://s.test:443", "http://h.test:80", std::nullopt, ProxyOrigin::windows},
        WindowsCase{"SocksServesBoth", enabled_server("socks=k.test:1080"), "socks4a://k.test:1080",
                    "socks4a://k.test:1080", std::nullopt, ProxyOrigin::windows},
        WindowsCase{"SocksWithHttps", enabled_server(" socks = k.test:1080 ; HTTPS=s.test:443 "),
                    "http://s.test:443", "socks4a://k.test:1080", std::nullopt, ProxyOrigin::windows},
        WindowsCase{"LaterItemReplaces", enabled_server("http=a.test:1;http=b.test:2;junk;=x.test"),
                    std::nullopt, "http://b.test:2", std::nullopt, ProxyOrigin::windows},
        WindowsCase{"UnparsableItemIsNone", enabled_server("http=h.test:0;socks=k.test"),
                    "socks4a://k.test:1080", "socks4a://k.test:1080", std::nullopt, ProxyOrigin::windows},
        WindowsCase{"UnparsableServer", enabled_server("h.test:0"), std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt},
        WindowsCase{"Disabled", with(enabled_server("p.test:8080"), [](auto& v) { v.proxy_enable = 0; }),
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        WindowsCase{"EnableOtherThanOne",
                    with(enabled_server("p.test:8080"), [](auto& v) { v.proxy_enable = 2; }), std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt},
        WindowsCase{"BlankServer", enabled_server("  "), std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt},
        WindowsCase{"ScriptWithoutProxy",
                    with({}, [](auto& v) { v.auto_config_url = "http://wpad.test/proxy.pac"; }), std::nullopt,
                    std::nullopt, ProxyUnsupported::script, ProxyOrigin::windows},
        WindowsCase{"BlankScriptIsNotSet", with({}, [](auto& v) { v.auto_config_url = " "; }), std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt},
        WindowsCase{
            "ScriptKeepsTheServer",
            with(enabled_server("p.test:8080"), [](auto& v) { v.auto_config_url = "http://wpad.test/x"; }),
            "http://p.test:8080", "http://p.test:8080", ProxyUnsupported::script, ProxyOrigin::windows},
        WindowsCase{"AutoDetect",
                    with({}, [](auto& v) { v.default_connection_settings = auto_detect_blob(true); }),
                    std::nullopt, std::nullopt, ProxyUnsupported::auto_detect, ProxyOrigin::windows},
        WindowsCase{"AutoDetectOff",
                    with({}, [](auto& v) { v.default_connection_settings = auto_detect_blob(false); }),
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        WindowsCase{"ShortBlob",
                    with({}, [](auto& v) { v.default_connection_settings = std::string(8, '\x08'); }),
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        WindowsCase{"AutoDetectWithServer",
                    with(enabled_server("p.test:8080"),
                         [](auto& v) { v.default_connection_settings = auto_detect_blob(true); }),
                    "http://p.test:8080", "http://p.test:8080", std::nullopt, ProxyOrigin::windows}),
    [](const auto& info) { return info.param.name; });

TEST(WindowsSettingsTest, OverrideAppliesOnlyToAnEnabledServer) {
    platform::InternetSettingsValues stored = enabled_server("p.test:8080");
    stored.proxy_override = "<local>;*.corp.test";
    SystemProxy proxy = parse_windows_proxy_server(windows_proxy_values(stored));
    EXPECT_EQ(proxy.config.bypass.entries, (std::vector<std::string>{"<local>", "*.corp.test"}));
    EXPECT_TRUE(bypass_matches(proxy.config.bypass, "intranet"));

    stored.proxy_enable = 0;
    proxy = parse_windows_proxy_server(windows_proxy_values(stored));
    EXPECT_TRUE(proxy.config.bypass.entries.empty());
}

TEST(SystemProxyDisplay, ShowsTheServerWithoutCredentials) {
    SystemProxy proxy;
    proxy.config.http = ProxyEndpoint{"p.test", "alice", "s3cret", 8080, ProxyScheme::http};
    proxy.config.bypass = parse_bypass_list("Corp.Test <local>");
    proxy.origin = ProxyOrigin::windows;
    ProxyStatus status = system_proxy_display(proxy, ProxyMode::manual, true);
    EXPECT_EQ(status.systemServer, "p.test:8080");
    EXPECT_EQ(status.systemBypass, (std::vector<std::string>{"Corp.Test", "<local>"}));
    EXPECT_EQ(status.systemOrigin, ProxyOrigin::windows);
    EXPECT_EQ(status.mode, ProxyMode::manual);
    EXPECT_TRUE(status.passwordSet);

    proxy.config.https = ProxyEndpoint{"s.test", "alice", "s3cret", 1080, ProxyScheme::socks5};
    proxy.unsupported = ProxyUnsupported::script;
    status = system_proxy_display(proxy, ProxyMode::system, false);
    EXPECT_EQ(status.systemServer, "socks5://s.test:1080");
    EXPECT_EQ(status.systemUnsupported, ProxyUnsupported::script);
    EXPECT_FALSE(status.passwordSet);

    EXPECT_EQ(system_proxy_display({}, ProxyMode::none, false).systemServer, std::nullopt);
}

}  // namespace
}  // namespace quorvale::net
