/*
 * Follows GNOME's proxy settings through the Windows form the program already parses.
 * internet_settings_from_gnome turns GnomeProxySettings into InternetSettingsValues, and
 * windows_proxy_values and parse_windows_proxy_server turn those into a SystemProxy.
 * system_proxy_of runs the whole chain, while some tests also look at the values halfway.
 */
#include "platform/linux/gnome_proxy.hpp"

#include <gtest/gtest.h>

#include "net/proxy/system_proxy.hpp"

namespace quorvale::platform {
namespace {

net::SystemProxy system_proxy_of(const GnomeProxySettings& gnome) {
    return net::parse_windows_proxy_server(net::windows_proxy_values(internet_settings_from_gnome(gnome)));
}

// A missing endpoint stays empty, so comparing it with a URL fails the check instead of reading
// through an empty optional.
std::optional<std::string> url_of(const std::optional<net::ProxyEndpoint>& endpoint) {
    return endpoint ? std::optional(net::proxy_url(*endpoint, false)) : std::nullopt;
}

TEST(GnomeProxy, NoneIsDirect) {
    GnomeProxySettings gnome;
    gnome.mode = "none";
    // The server is set although the mode is "none", which shows that the mode alone switches it
    // off.
    gnome.http = {"h.test", 3128};
    const InternetSettingsValues values = internet_settings_from_gnome(gnome);
    EXPECT_EQ(values.proxy_enable, 0u);
    EXPECT_FALSE(values.proxy_server);
    EXPECT_EQ(system_proxy_of(gnome), net::SystemProxy{});
}

TEST(GnomeProxy, ManualServersBecomeAProtocolList) {
    GnomeProxySettings gnome;
    gnome.mode = "manual";
    gnome.http = {"h.test", 3128};
    gnome.https = {"s.test", 0};  // no port: not set
    gnome.socks = {"k.test", 1080};
    gnome.ignore_hosts = {"localhost", "127.0.0.0/8", "*.corp.test"};
    const InternetSettingsValues values = internet_settings_from_gnome(gnome);
    EXPECT_EQ(values.proxy_enable, 1u);
    // Without an https proxy of its own, https goes through the HTTP proxy as GNOME's resolver sends it.
    EXPECT_EQ(values.proxy_server, "http=h.test:3128;https=h.test:3128;socks=socks5h://k.test:1080");
    // The ignored hosts keep their order and are joined with semicolons, the form in which the
    // parser takes the bypass list.
    EXPECT_EQ(values.proxy_override, "localhost;127.0.0.0/8;*.corp.test");

    const net::SystemProxy proxy = system_proxy_of(gnome);
    EXPECT_EQ(url_of(proxy.config.http), "http://h.test:3128");
    EXPECT_EQ(url_of(proxy.config.https), "http://h.test:3128");
    EXPECT_TRUE(net::bypass_matches(proxy.config.bypass, "a.corp.test"));
    // The parser names windows as the origin for GNOME's values too; nothing in this chain
    // replaces it.
    EXPECT_EQ(proxy.origin, net::ProxyOrigin::windows);
}

TEST(GnomeProxy, SocksAloneServesBothSchemesAndAnHttpsProxyOfItsOwnWins) {
    GnomeProxySettings gnome;
    gnome.mode = "manual";
    gnome.socks = {"k.test", 1080};
    net::SystemProxy proxy = system_proxy_of(gnome);
    EXPECT_EQ(url_of(proxy.config.http), "socks5h://k.test:1080");
    EXPECT_EQ(url_of(proxy.config.https), "socks5h://k.test:1080");

    // The SOCKS server from above is still set, so this also checks that the servers for each
    // scheme come before it.
    gnome.http = {"h.test", 3128};
    gnome.https = {"s.test", 3129};
    proxy = system_proxy_of(gnome);
    EXPECT_EQ(url_of(proxy.config.http), "http://h.test:3128");
    EXPECT_EQ(url_of(proxy.config.https), "http://s.test:3129");
}

TEST(GnomeProxy, TheHttpProxysCredentialsAreUsedWhenAuthenticationIsOn) {
    GnomeProxySettings gnome;
    gnome.mode = "manual";
    gnome.http = {"h.test", 3128};
    gnome.authentication_user = "dom\\me@corp";
    // The semicolon, equals sign, colon, at sign and percent sign all mean something in a protocol
    // list or a URL, so the password survives only if the chain keeps it apart from that syntax.
    gnome.authentication_password = "p;a=s:s@w%rd";
    EXPECT_EQ(system_proxy_of(gnome).config.http->username, std::nullopt);  // authentication off

    gnome.use_authentication = true;
    const net::SystemProxy proxy = system_proxy_of(gnome);
    // No https proxy is set yet, so https goes through the HTTP proxy and must carry the same
    // credentials.
    for (const auto* endpoint : {&proxy.config.http, &proxy.config.https}) {
        ASSERT_TRUE(*endpoint);
        EXPECT_EQ((*endpoint)->host, "h.test");
        EXPECT_EQ((*endpoint)->username, "dom\\me@corp");
        EXPECT_EQ((*endpoint)->password, "p;a=s:s@w%rd");
    }
    // The password never shows in what the status displays.
    const net::ProxyStatus status = net::system_proxy_display(proxy, net::ProxyMode::system, false);
    EXPECT_EQ(status.systemServer, "h.test:3128");

    // An https proxy of its own gets none of them, as in GNOME.
    gnome.https = {"s.test", 3129};
    EXPECT_EQ(system_proxy_of(gnome).config.https->username, std::nullopt);
    EXPECT_EQ(system_proxy_of(gnome).config.http->password, "p;a=s:s@w%rd");
}

TEST(GnomeProxy, ManualWithoutServersIsDirect) {
    GnomeProxySettings gnome;
    gnome.mode = "manual";
    // A port without a host does not count as a server, so nothing is left to enable.
    gnome.http = {"", 8080};
    EXPECT_EQ(internet_settings_from_gnome(gnome).proxy_enable, 0u);
    EXPECT_EQ(system_proxy_of(gnome).origin, std::nullopt);
}

TEST(GnomeProxy, IPv6HostIsBracketed) {
    GnomeProxySettings gnome;
    gnome.mode = "manual";
    // The address has colons of its own, and without brackets the port could not be told from its
    // last group.
    gnome.https = {"2001:db8::1", 3128};
    EXPECT_EQ(url_of(system_proxy_of(gnome).config.https), "http://[2001:db8::1]:3128");
}

TEST(GnomeProxy, AutomaticIsAScriptOrDetection) {
    GnomeProxySettings gnome;
    gnome.mode = "auto";
    gnome.autoconfig_url = "http://wpad.test/proxy.pac";
    // With an address set the mode counts as a script; once it is cleared the same mode counts as
    // detection. Neither is supported, and the result says which one it was.
    EXPECT_EQ(system_proxy_of(gnome).unsupported, net::ProxyUnsupported::script);
    gnome.autoconfig_url.clear();
    EXPECT_EQ(system_proxy_of(gnome).unsupported, net::ProxyUnsupported::auto_detect);
}

}  // namespace
}  // namespace quorvale::platform
