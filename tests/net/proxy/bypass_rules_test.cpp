#include "net/proxy/bypass_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvale::net {
namespace {

struct MatchCase {
    std::string list;
    std::string host;
    bool bypassed;
};

class BypassMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(BypassMatch, DecidesByTheRules) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(bypass_matches(parse_bypass_list(c.list), c.host), c.bypassed)
        << "list \"" << c.list << "\", host \"" << c.host << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BypassMatch,
    ::testing::Values(
        // Exact names cover the name and every name below it.
        MatchCase{"corp.example", "corp.example", true}, MatchCase{"corp.example", "a.corp.example", true},
        MatchCase{"corp.example", "badcorp.example", false},
        MatchCase{"Corp.EXAMPLE", "A.CORP.example", true}, MatchCase{"corp.example", "corp.example.", true},
        MatchCase{"host.example:8080", "host.example", true},
        // Suffixes cover only the names below.
        MatchCase{"*.corp.example", "a.corp.example", true},
        MatchCase{"*.corp.example", "corp.example", false},
        MatchCase{".corp.example", "a.corp.example", true}, MatchCase{".corp.example", "corp.example", false},
        MatchCase{".corp.example", "xcorp.example", false},
        // Wildcards.
        MatchCase{"*", "anything.test", true}, MatchCase{"*", "10.1.2.3", true},
        MatchCase{"*.corp*", "a.corp.example", true}, MatchCase{"*.corp*", "corp.example", false},
        MatchCase{"ex*le.test", "example.test", true}, MatchCase{"ex*le.test", "exle.test", true},
        MatchCase{"ex*le.test", "example.test.other", false}, MatchCase{"a*b*c", "abc", true},
        MatchCase{"a*b*c", "a.x.b.y.c", true}, MatchCase{"a*b*c", "acb", false},
        // IPv4 networks, also abbreviated, and single addresses with a port.
        MatchCase{"10/8", "10.2.3.4", true}, MatchCase{"10/8", "11.0.0.1", false},
        MatchCase{"192.168/16", "192.168.44.1", true}, MatchCase{"192.168/16", "192.169.0.1", false},
        MatchCase{"172.16.0.0/12", "172.31.255.255", true}, MatchCase{"172.16.0.0/12", "172.32.0.0", false},
        MatchCase{"10.1.2.3/+8", "10.200.0.1", true}, MatchCase{"0.0.0.0/0", "8.8.8.8", true},
        MatchCase{"192.168.1.7:8080", "192.168.1.7", true},
        MatchCase{"192.168.1.7:8080", "192.168.1.8", false}, MatchCase{"10/8", "10.example", false},
        MatchCase{"10/8", "::ffff:10.0.0.1", false},
        // IPv6 networks, with or without brackets.
        MatchCase{"[2001:db8::1]", "[2001:db8::1]", true}, MatchCase{"[2001:db8::1]", "2001:db8::2", false},
        MatchCase{"2001:db8::/32", "[2001:db8:ffff::1]", true},
        MatchCase{"2001:db8::/32", "2001:db9::1", false}, MatchCase{"2001:db8::/32", "32.1.13.184", false},
        MatchCase{"[2001:db8::1]:443", "2001:db8::1", true},
        // <local> covers names without a dot.
        MatchCase{"<local>", "intranet", true}, MatchCase{"<LOCAL>", "intranet", true},
        MatchCase{"<local>", "intranet.corp", false}, MatchCase{"<local>", "10.0.0.1", false},
        MatchCase{"<local>", "[::1]", false},
        // Nothing matches an empty list; entries that are not rules add nothing.
        MatchCase{"", "a.test", false}, MatchCase{"[]", "a.test", false},
        MatchCase{"10/33 a.test", "10.0.0.1", false}));

TEST(BypassList, KeepsEqualRulesOnceWithTheFirstSpelling) {
    const BypassRules rules = parse_bypass_list("a.test; a.test, A.TEST");
    EXPECT_EQ(rules.rules.size(), 1u);
    EXPECT_EQ(rules.entries, (std::vector<std::string>{"a.test"}));
}

TEST(BypassList, SplitsAtUnicodeWhitespaceCommasAndSemicolons) {
    const BypassRules rules =
        parse_bypass_list("one.test\u2003two.test\u00a0three.test,four.test;Five.Test\n");
    EXPECT_EQ(rules.entries,
              (std::vector<std::string>{"one.test", "two.test", "three.test", "four.test", "Five.Test"}));
}

TEST(BypassList, ClassifiesEntries) {
    const BypassRules rules =
        parse_bypass_list("host.example:8080 *.corp.example .corp2.example foo*bar * <local> 10/8");
    ASSERT_EQ(rules.rules.size(), 7u);
    EXPECT_EQ(rules.rules[0].kind, BypassRule::Kind::exact);
    EXPECT_EQ(rules.rules[0].name, "host.example");
    EXPECT_EQ(rules.rules[1].kind, BypassRule::Kind::suffix);
    EXPECT_EQ(rules.rules[1].name, "corp.example");
    EXPECT_EQ(rules.rules[2].kind, BypassRule::Kind::suffix);
    EXPECT_EQ(rules.rules[2].name, "corp2.example");
    EXPECT_EQ(rules.rules[3].kind, BypassRule::Kind::wildcard);
    EXPECT_EQ(rules.rules[3].name, "foo*bar");
    EXPECT_EQ(rules.rules[4].kind, BypassRule::Kind::all);
    EXPECT_EQ(rules.rules[5].kind, BypassRule::Kind::local);
    EXPECT_EQ(rules.rules[6].kind, BypassRule::Kind::network);
    EXPECT_EQ(rules.rules[6].prefix, 8);
}

TEST(IpNetwork, ParsesNetworksAndKeepsTheAddressAsWritten) {
    const auto network = parse_ip_network("10.1.2.3/8");
    ASSERT_TRUE(network);
    EXPECT_EQ(network->prefix, 8);
    EXPECT_EQ(network->address, parse_ip_literal("10.1.2.3"));
    EXPECT_EQ(parse_ip_network("192.168/16")->address, parse_ip_literal("192.168.0.0"));
    EXPECT_EQ(parse_ip_network("::1")->prefix, 128);
    EXPECT_EQ(parse_ip_network("1.2.3.4")->prefix, 32);
    for (const char* bad : {"10/33", "::/129", "10/", "10/-1", "10/256", "1.2.3.4.5/8", "256/8", "a.b/8",
                            "10", "1.2.3/8/8", "/8", "01.2.3.4"}) {
        EXPECT_FALSE(parse_ip_network(bad)) << bad;
    }
}

TEST(BypassEntryHost, RemovesPortsAndBrackets) {
    EXPECT_EQ(bypass_entry_host("[2001:db8::1]:80"), "2001:db8::1");
    EXPECT_EQ(bypass_entry_host("[2001:db8::1"), "2001:db8::1");
    EXPECT_EQ(bypass_entry_host("host.test:8080"), "host.test");
    EXPECT_EQ(bypass_entry_host("host.test:"), "host.test");
    EXPECT_EQ(bypass_entry_host("host.test:80x"), "host.test:80x");
    EXPECT_EQ(bypass_entry_host("2001:db8::1"), "2001:db8::1");
}

TEST(LoopbackHost, CoversLocalhostNamesAndLoopbackAddresses) {
    for (const char* host :
         {"localhost", "api.localhost", "127.0.0.5", "[::1]", "::1", "LOCALHOST.", "127.255.0.1"}) {
        EXPECT_TRUE(is_loopback_host(host)) << host;
    }
    for (const char* host :
         {"localhost.test", "mylocalhost", "128.0.0.1", "::ffff:127.0.0.1", "[::2]", "vm", ""}) {
        EXPECT_FALSE(is_loopback_host(host)) << host;
    }
}

}  // namespace
}  // namespace quorvale::net
