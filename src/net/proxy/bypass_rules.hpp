#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/proxy/ip_address.hpp"

namespace quorvale::net {

// One entry of a proxy bypass list, as a rule over host names and IP literals.
struct BypassRule {
    enum class Kind {
        all,       // "*": every host
        exact,     // the name and every name below it
        suffix,    // only names below the name
        wildcard,  // "*" patterns
        network,   // IP literals in a network
        local,     // "<local>": host names without a dot
    };

    Kind kind = Kind::all;
    std::string name;   // exact and suffix: the name; wildcard: the pattern (ASCII lower case)
    IpAddress address;  // network
    std::uint8_t prefix = 0;

    friend bool operator==(const BypassRule&, const BypassRule&) = default;
};

struct BypassRules {
    std::vector<BypassRule> rules;
    // The text of each entry that added a rule, as written, in the same order.
    std::vector<std::string> entries;

    friend bool operator==(const BypassRules&, const BypassRules&) = default;
};

struct IpNetwork {
    IpAddress address;
    std::uint8_t prefix = 0;
};

// Splits at whitespace, "," and ";" and adds each entry; equal rules are kept once.
BypassRules parse_bypass_list(std::string_view text);
void add_bypass_rule(BypassRules& rules, std::string_view entry);

// "10/8", "192.168.0.0/16", "2001:db8::/32", or a single address.
std::optional<IpNetwork> parse_ip_network(std::string_view text);
// The entry without a port or brackets.
std::string_view bypass_entry_host(std::string_view text);

bool bypass_matches(const BypassRules& rules, std::string_view host);
// localhost and names below it, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

}  // namespace quorvale::net
