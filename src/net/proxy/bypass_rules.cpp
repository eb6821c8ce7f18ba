/*
 * Turns a text list of hosts, name patterns and networks into typed rules, and tests host names
 * against them. Parsing splits the list, classifies each entry once and stores the rule unless an
 * equal one is present; matching normalizes the host once and stops at the first rule that fits.
 * Rule names are lowercased when parsed and hosts when matched, so the comparisons between them
 * can be plain byte comparisons, and a change to one side must be made on the other. The loopback
 * test uses the same host normalization but no rules.
 */
#include "net/proxy/bypass_rules.hpp"

#include <algorithm>

#include "net/proxy/proxy_text.hpp"
#include "text/case_mapping.hpp"

namespace quorvale::net {
namespace {

// The address is set when the name is an IP literal; network rules need it, and local rules need
// it absent.
struct NormalizedHost {
    std::string name;
    std::optional<IpAddress> ip;
};

// "Example.COM." becomes "example.com" and "[::1]" becomes "::1", so the different spellings of a
// host meet the same rules.
NormalizedHost normalize_host(std::string_view host) {
    while (!host.empty() && host.front() == '[') {
        host.remove_prefix(1);
    }
    while (!host.empty() && host.back() == ']') {
        host.remove_suffix(1);
    }
    while (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    NormalizedHost normalized{text::ascii_lower(host), std::nullopt};
    normalized.ip = parse_ip_literal(normalized.name);
    return normalized;
}

// True for empty text; callers that need at least one digit test for that themselves.
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An unsigned decimal number that fits in 8 bits, with an optional leading "+".
std::optional<std::uint8_t> parse_u8(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || !all_digits(text)) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps the value at 2559 or less, so a long run of digits cannot
        // overflow.
        if (value > 255) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint8_t>(value);
}

// "10" or "192.168": one to three dot-separated parts, padded with zero parts.
std::optional<IpAddress> parse_abbreviated_ipv4(std::string_view text) {
    IpAddress address;
    address.family = IpAddress::Family::v4;
    std::size_t part = 0;
    while (true) {
        if (part == 3) {
            return std::nullopt;
        }
        const std::size_t dot = text.find('.');
        const std::string_view piece = text.substr(0, dot);
        // The digit test comes first because parse_u8 alone would accept a part such as "+10".
        if (piece.empty() || !all_digits(piece)) {
            return std::nullopt;
        }
        const std::optional<std::uint8_t> value = parse_u8(piece);
        if (!value) {
            return std::nullopt;
        }
        address.bytes[part++] = *value;
        if (dot == std::string_view::npos) {
            return address;
        }
        text.remove_prefix(dot + 1);
    }
}

bool ends_with_label(std::string_view host, std::string_view name) {
    return host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.';
}

// The first piece must start the host, the last must end it, and those between must occur in
// order. Taking the leftmost occurrence leaves the most text for later pieces, so no backtracking
// is needed. Matched text is removed, so pieces cannot overlap: "ab*ba" does not match "aba".
bool wildcard_matches(std::string_view pattern, std::string_view host) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t star = pattern.find('*', start);
        // For the last piece star is npos, and the oversized count makes substr take all that
        // remains.
        pieces.push_back(pattern.substr(start, star - start));
        if (star == std::string_view::npos) {
            break;
        }
        start = star + 1;
    }
    if (pieces.size() < 2 || !host.starts_with(pieces.front())) {
        return false;
    }
    std::string_view rest = host.substr(pieces.front().size());
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t found = rest.find(pieces[i]);
        if (found == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(found + pieces[i].size());
    }
    return rest.ends_with(pieces.back());
}

bool rule_matches(const BypassRule& rule, const NormalizedHost& host) {
    switch (rule.kind) {
        case BypassRule::Kind::all:
            return true;
        case BypassRule::Kind::exact:
            // A plain name covers itself and every host below it, whereas a suffix rule leaves out
            // the name itself.
            return host.name == rule.name || ends_with_label(host.name, rule.name);
        case BypassRule::Kind::suffix:
            return ends_with_label(host.name, rule.name);
        case BypassRule::Kind::wildcard:
            return wildcard_matches(rule.name, host.name);
        case BypassRule::Kind::network:
            return host.ip && same_prefix(*host.ip, rule.address, rule.prefix);
        case BypassRule::Kind::local:
            // The address test is needed because an IPv6 literal such as "::1" has no dot either.
            return !host.ip && host.name.find('.') == std::string::npos;
    }
    return false;
}

BypassRule name_rule(BypassRule::Kind kind, std::string name) {
    BypassRule rule;
    rule.kind = kind;
    rule.name = std::move(name);
    return rule;
}

std::optional<BypassRule> rule_for(std::string_view entry) {
    const std::string lower = text::ascii_lower(entry);
    if (lower == "<local>") {
        return name_rule(BypassRule::Kind::local, {});
    }
    if (lower == "*") {
        return name_rule(BypassRule::Kind::all, {});
    }
    const std::string_view host = bypass_entry_host(lower);
    std::optional<IpNetwork> network = parse_ip_network(lower);
    if (!network) {
        network = parse_ip_network(host);
    }
    if (network) {
        BypassRule rule;
        rule.kind = BypassRule::Kind::network;
        rule.address = network->address;
        rule.prefix = network->prefix;
        return rule;
    }
    if (host.empty()) {
        return std::nullopt;
    }
    // "*.example.com" and ".example.com" both become the suffix "example.com". If another star
    // follows, as in "*.dev.*", the whole pattern is kept, leading part included.
    const auto below = [&](std::string_view rest) {
        return rest.find('*') != std::string_view::npos
                   ? name_rule(BypassRule::Kind::wildcard, std::string(host))
                   : name_rule(BypassRule::Kind::suffix, std::string(rest));
    };
    if (host.size() >= 2 && host.starts_with("*.")) {
        return below(host.substr(2));
    }
    if (host.starts_with('.')) {
        return below(host.substr(1));
    }
    if (host.find('*') != std::string_view::npos) {
        return name_rule(BypassRule::Kind::wildcard, std::string(host));
    }
    return name_rule(BypassRule::Kind::exact, std::string(host));
}

}  // namespace

BypassRules parse_bypass_list(std::string_view text) {
    BypassRules rules;
    for (std::string_view entry : proxy_text::split_list(text)) {
        add_bypass_rule(rules, entry);
    }
    return rules;
}

void add_bypass_rule(BypassRules& rules, std::string_view entry) {
    std::optional<BypassRule> rule = rule_for(entry);
    // Duplicates are judged by the parsed rule, not the spelling, so the first spelling is the one
    // kept. Rules and entries grow together, which keeps their positions aligned.
    if (!rule || std::find(rules.rules.begin(), rules.rules.end(), *rule) != rules.rules.end()) {
        return;
    }
    rules.rules.push_back(std::move(*rule));
    rules.entries.emplace_back(entry);
}

std::optional<IpNetwork> parse_ip_network(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        const std::optional<IpAddress> address = parse_ip_literal(text);
        if (!address) {
            return std::nullopt;
        }
        // A lone address is a network of one: all 32 or 128 bits must agree.
        return IpNetwork{*address,
                         static_cast<std::uint8_t>(address->family == IpAddress::Family::v4 ? 32 : 128)};
    }
    const std::optional<std::uint8_t> prefix = parse_u8(text.substr(slash + 1));
    if (!prefix) {
        return std::nullopt;
    }
    const std::string_view address_text = text.substr(0, slash);
    std::optional<IpAddress> address = parse_ip_literal(address_text);
    if (!address) {
        address = parse_abbreviated_ipv4(address_text);
    }
    // The limit depends on the family, so it is tested once the address is known: 64 suits IPv6
    // but is refused for IPv4.
    if (!address || *prefix > (address->family == IpAddress::Family::v4 ? 32 : 128)) {
        return std::nullopt;
    }
    return IpNetwork{*address, *prefix};
}

// "[::1]:443" gives "::1" and "example.com:8080" gives "example.com". The result is a view into
// the argument and must not outlive it.
std::string_view bypass_entry_host(std::string_view text) {
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        return close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1);
    }
    const std::size_t colon = text.find(':');
    // A second colon marks an unbracketed IPv6 address, whose last group must not be taken for a
    // port.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos &&
        all_digits(text.substr(colon + 1))) {
        return text.substr(0, colon);
    }
    return text;
}

bool bypass_matches(const BypassRules& rules, std::string_view host) {
    const NormalizedHost normalized = normalize_host(host);
    return std::any_of(rules.rules.begin(), rules.rules.end(),
                       [&](const BypassRule& rule) { return rule_matches(rule, normalized); });
}

bool is_loopback_host(std::string_view host) {
    const NormalizedHost normalized = normalize_host(host);
    if (normalized.ip) {
        if (normalized.ip->family == IpAddress::Family::v4) {
            return normalized.ip->bytes[0] == 127;
        }
        IpAddress loopback;
        loopback.family = IpAddress::Family::v6;
        loopback.bytes[15] = 1;
        return *normalized.ip == loopback;
    }
    // The dot in ".localhost" keeps out names such as "mylocalhost". The name alone decides;
    // nothing is resolved.
    return normalized.name == "localhost" || normalized.name.ends_with(".localhost");
}

}  // namespace quorvale::net
