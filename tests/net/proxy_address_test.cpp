#include <gtest/gtest.h>

#include <string>

#include "net/proxy/proxy_endpoint.hpp"
#include "net/proxy/proxy_input.hpp"
#include "net/proxy/proxy_messages.hpp"
#include "net/proxy_error_text.hpp"

namespace quorvale::net {
namespace {

namespace message = proxy_message;

struct AddressCase {
    std::string text;
    ProxyScheme scheme;
    std::string host;
    std::uint16_t port;
};

class ParsedAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParsedAddress, GivesSchemeHostAndPort) {
    const AddressCase& c = GetParam();
    const auto endpoint = parse_proxy_address(c.text, ProxyScheme::http);
    ASSERT_TRUE(endpoint) << c.text << ": " << endpoint.error();
    EXPECT_EQ(endpoint->scheme, c.scheme) << c.text;
    EXPECT_EQ(endpoint->host, c.host) << c.text;
    EXPECT_EQ(endpoint->port, c.port) << c.text;
    EXPECT_FALSE(endpoint->username) << c.text;
    EXPECT_FALSE(endpoint->password) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ParsedAddress,
    ::testing::Values(AddressCase{"proxy.test", ProxyScheme::http, "proxy.test", 80},
                      AddressCase{"HTTPS://Proxy.Test:8443/", ProxyScheme::https, "proxy.test", 8443},
                      AddressCase{"socks://proxy.test", ProxyScheme::socks5, "proxy.test", 1080},
                      AddressCase{"SOCKS4A://proxy.test", ProxyScheme::socks4a, "proxy.test", 1080},
                      AddressCase{"socks5h://proxy.test:+1081", ProxyScheme::socks5h, "proxy.test", 1081},
                      AddressCase{"https://proxy.test", ProxyScheme::https, "proxy.test", 443},
                      AddressCase{"[::1]:3128", ProxyScheme::http, "::1", 3128},
                      AddressCase{"\u00a0 10.0.0.1:65535\u3000", ProxyScheme::http, "10.0.0.1", 65535},
                      AddressCase{"proxy_1.test/", ProxyScheme::http, "proxy_1.test", 80}));

struct RefusedCase {
    std::string text;
    std::string message;
};

class RefusedAddress : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAddress, GivesItsMessage) {
    const RefusedCase& c = GetParam();
    const auto endpoint = parse_proxy_address(c.text, ProxyScheme::http);
    ASSERT_FALSE(endpoint) << c.text;
    EXPECT_EQ(endpoint.error(), c.message) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusedAddress,
    ::testing::Values(RefusedCase{"", std::string(message::address_missing)},
                      RefusedCase{"   ", std::string(message::address_missing)},
                      RefusedCase{"proxy\t.test", std::string(message::address_missing)},
                      RefusedCase{"proxy\u0085x.test", std::string(message::address_missing)},
                      RefusedCase{std::string(2049, 'a'), std::string(message::address_missing)},
                      RefusedCase{"ftp://proxy.test",
                                  "Quorvale can't use a ftp:// proxy; use http://, https:// or socks5://"},
                      RefusedCase{"://proxy.test",
                                  "Quorvale can't use a :// proxy; use http://, https:// or socks5://"},
                      RefusedCase{"proxy.test/path", std::string(message::has_path)},
                      RefusedCase{"proxy.test?x", std::string(message::has_path)},
                      RefusedCase{"proxy.test#x", std::string(message::has_path)},
                      RefusedCase{"proxy.test//", std::string(message::has_path)},
                      RefusedCase{"proxy.test:0", std::string(message::bad_port)},
                      RefusedCase{"proxy.test:65536", std::string(message::bad_port)},
                      RefusedCase{"proxy.test:", std::string(message::bad_port)},
                      RefusedCase{"proxy.test:80a", std::string(message::bad_port)},
                      RefusedCase{"proxy.test:+", std::string(message::bad_port)},
                      RefusedCase{"proxy.test:-1", std::string(message::bad_port)},
                      // The port is checked before the host.
                      RefusedCase{"bad!host:0", std::string(message::bad_port)},
                      RefusedCase{"[::1", std::string(message::bad_host)},
                      RefusedCase{"[::1]x", std::string(message::bad_host)},
                      RefusedCase{"::1", std::string(message::bad_host)},
                      RefusedCase{":8080", std::string(message::bad_host)},
                      RefusedCase{"pro xy", std::string(message::address_missing)},
                      RefusedCase{"pr\u00f6xy.test", std::string(message::bad_host)},
                      RefusedCase{"user:p%zz@proxy.test", std::string(message::bad_user_info)},
                      RefusedCase{"user:p%4@proxy.test", std::string(message::bad_user_info)},
                      RefusedCase{"us%FFer@proxy.test", std::string(message::bad_user_info)}));

TEST(ProxyAddress, DecodesUserInfoOnce) {
    const auto endpoint = parse_proxy_address("http://a%20b:c%3ad:e@proxy.test:3128", ProxyScheme::http);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->username, "a b");
    // Only the first ":" splits; the encoded and the plain colon stay in the password.
    EXPECT_EQ(endpoint->password, "c:d:e");
    EXPECT_EQ(validate_proxy_url("http://a%20b:c%3ad@proxy.test:3128").error(),
              message::credentials_in_address);
}

TEST(ProxyAddress, EmptyUserNameMeansNoneButEmptyPasswordStays) {
    const auto no_user = parse_proxy_address(":secret@proxy.test", ProxyScheme::http);
    ASSERT_TRUE(no_user);
    EXPECT_FALSE(no_user->username);
    EXPECT_EQ(no_user->password, "secret");

    const auto empty_password = parse_proxy_address("user:@proxy.test", ProxyScheme::http);
    ASSERT_TRUE(empty_password);
    EXPECT_EQ(empty_password->username, "user");
    EXPECT_EQ(empty_password->password, "");
}

TEST(ProxyAddress, UsesTheDefaultSchemeOnlyWhenNoneIsTyped) {
    EXPECT_EQ(parse_proxy_address("k.test", ProxyScheme::socks4a)->scheme, ProxyScheme::socks4a);
    EXPECT_EQ(parse_proxy_address("k.test", ProxyScheme::socks4a)->port, 1080);
    EXPECT_EQ(parse_proxy_address("http://k.test", ProxyScheme::socks4a)->scheme, ProxyScheme::http);
}

TEST(ProxyAddress, LabelsAndUrls) {
    ProxyEndpoint endpoint{"::1", "us er", "p@ss:w\u00f6rd", 3128, ProxyScheme::socks5h};
    EXPECT_EQ(proxy_label(endpoint), "[::1]:3128");
    EXPECT_EQ(proxy_url(endpoint, false), "socks5h://[::1]:3128");
    EXPECT_EQ(proxy_url(endpoint, true), "socks5h://us%20er:p%40ss%3Aw%C3%B6rd@[::1]:3128");

    endpoint.password.reset();
    EXPECT_EQ(proxy_url(endpoint, true), "socks5h://us%20er@[::1]:3128");
    endpoint.username.reset();
    endpoint.password = "secret";
    EXPECT_EQ(proxy_url(endpoint, true), "socks5h://[::1]:3128");

    const ProxyEndpoint plain{"proxy.test", std::nullopt, std::nullopt, 8080, ProxyScheme::http};
    EXPECT_EQ(proxy_label(plain), "proxy.test:8080");
}

TEST(ProxyAddress, UrlWithCredentialsParsesBackToTheSameEndpoint) {
    const ProxyEndpoint endpoint{"proxy.test", "us:er", "%p@ss w~", 8080, ProxyScheme::https};
    EXPECT_EQ(parse_proxy_address(proxy_url(endpoint, true), ProxyScheme::http), endpoint);
}

TEST(ProxyInput, ValidatedAddressIsStoredInFullForm) {
    EXPECT_EQ(validate_proxy_url("proxy.test"), "http://proxy.test:80");
    EXPECT_EQ(validate_proxy_url(" SOCKS://Proxy.Test "), "socks5://proxy.test:1080");
    EXPECT_EQ(validate_proxy_url("[::1]:3128"), "http://[::1]:3128");
    EXPECT_EQ(validate_proxy_url("proxy.test:0").error(), message::bad_port);
    EXPECT_EQ(validate_proxy_url("user@proxy.test:0").error(), message::credentials_in_address);
}

TEST(ProxyInput, UserNameIsTrimmedAndChecked) {
    EXPECT_EQ(validate_proxy_text("  alice ", 512), "alice");
    EXPECT_EQ(validate_proxy_text(std::string(512, 'a'), 512), std::string(512, 'a'));
    EXPECT_EQ(validate_proxy_text(std::string(513, 'a'), 512).error(), message::bad_text);
    EXPECT_EQ(validate_proxy_text("ali\nce", 512).error(), message::bad_text);
    EXPECT_EQ(validate_proxy_text("ali\u009bce", 512).error(), message::bad_text);
}

TEST(ProxyInput, BypassListIsJoinedWithCommas) {
    EXPECT_EQ(validate_proxy_bypass(" a.test\nb.test;;c.test ,\u2003 d.test  "),
              "a.test, b.test, c.test, d.test");
    EXPECT_EQ(validate_proxy_bypass(""), "");
    EXPECT_EQ(validate_proxy_bypass(std::string(8192, 'a')), std::string(8192, 'a'));
    EXPECT_EQ(validate_proxy_bypass(std::string(8193, 'a')).error(), message::bad_bypass);
    EXPECT_EQ(validate_proxy_bypass("a.test\rb.test").error(), message::bad_bypass);
    EXPECT_EQ(validate_proxy_bypass("a.test\tb.test").error(), message::bad_bypass);
    EXPECT_EQ(validate_proxy_bypass("a.test\x7f").error(), message::bad_bypass);
}

TEST(ProxyInput, PasswordIsKeptAsTyped) {
    EXPECT_EQ(validate_proxy_password("  spaced  "), "  spaced  ");
    EXPECT_EQ(validate_proxy_password(std::string(512, 'p')), std::string(512, 'p'));
    EXPECT_EQ(validate_proxy_password(std::string(513, 'p')).error(), message::bad_password);
    EXPECT_EQ(validate_proxy_password("pa\tss").error(), message::bad_password);
}

TEST(ProxyErrorText, NamesTheProxyByItsLabelOnly) {
    const ProxyEndpoint anonymous{"proxy.test", std::nullopt, std::nullopt, 3128, ProxyScheme::http};
    const ProxyEndpoint with_user{"proxy.test", "alice", "s3cret-pass", 3128, ProxyScheme::http};
    using Kind = ClientFailure::Kind;
    const ClientFailure refused{Kind::io, base::IoErrorKind::ConnectionRefused, ""};
    const ClientFailure timed_out{Kind::io, base::IoErrorKind::TimedOut, ""};
    const ClientFailure not_found{Kind::proxy_host_not_found, base::IoErrorKind::Other, ""};
    const ClientFailure auth{Kind::tunnel_refused, base::IoErrorKind::Other,
                             "HTTP/1.1 407 Proxy Authentication Required"};
    const ClientFailure forbidden{Kind::tunnel_refused, base::IoErrorKind::Other, "HTTP/1.0 403 Forbidden"};

    EXPECT_EQ(proxy_error_text(anonymous, refused),
              "could not reach the proxy proxy.test:3128 (connection refused)");
    EXPECT_EQ(proxy_error_text(anonymous, timed_out),
              "could not reach the proxy proxy.test:3128 (timed out)");
    EXPECT_EQ(proxy_error_text(anonymous, not_found), "could not find the proxy proxy.test:3128");
    EXPECT_EQ(
        proxy_error_text(anonymous, auth),
        "the proxy proxy.test:3128 asked for a username and password; enter them in Settings \u203a Network");
    EXPECT_EQ(proxy_error_text(with_user, auth),
              "the proxy proxy.test:3128 did not accept the username and password");
    EXPECT_EQ(proxy_error_text(with_user, forbidden),
              "the proxy proxy.test:3128 refused the connection (HTTP/1.0 403 Forbidden)");
    EXPECT_EQ(proxy_error_text(anonymous, {Kind::other, base::IoErrorKind::Other, "TLS failure"}),
              std::nullopt);
    EXPECT_EQ(proxy_error_text(anonymous, {Kind::timeout, base::IoErrorKind::Other, ""}), std::nullopt);
}

TEST(ProxyErrorText, HostNotFoundThroughSocksDependsOnWhoResolves) {
    const ClientFailure not_found{ClientFailure::Kind::proxy_host_not_found, base::IoErrorKind::Other, ""};
    for (ProxyScheme scheme : {ProxyScheme::socks4, ProxyScheme::socks5}) {
        EXPECT_EQ(proxy_error_text({"s.test", std::nullopt, std::nullopt, 1080, scheme}, not_found),
                  std::nullopt);
    }
    for (ProxyScheme scheme : {ProxyScheme::socks4a, ProxyScheme::socks5h, ProxyScheme::https}) {
        EXPECT_EQ(proxy_error_text({"s.test", std::nullopt, std::nullopt, 1080, scheme}, not_found),
                  "could not find the proxy s.test:1080");
    }
}

}  // namespace
}  // namespace quorvale::net
