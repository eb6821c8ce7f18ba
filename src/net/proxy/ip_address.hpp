#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvale::net {

struct IpAddress {
    enum class Family { v4, v6 };
    Family family = Family::v4;
    // IPv4 uses the first 4 bytes; the rest stay 0.
    std::array<std::uint8_t, 16> bytes{};

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// A strict IPv4 (dotted quad) or IPv6 literal, without brackets.
std::optional<IpAddress> parse_ip_literal(std::string_view text);

// Whether the first prefix_bits bits of two addresses of the same family agree.
bool same_prefix(const IpAddress& a, const IpAddress& b, unsigned prefix_bits);

}  // namespace quorvale::net
