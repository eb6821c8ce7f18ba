/*
 * Parses IP literals into fixed 16-byte addresses and compares their leading bits, the two steps
 * behind matching an address to a network.
 */
#include "net/proxy/ip_address.hpp"

#include <arpa/inet.h>

#include <string>

namespace quorvale::net {

std::optional<IpAddress> parse_ip_literal(std::string_view text) {
    // inet_pton reads up to a terminating zero, which a string_view need not have.
    const std::string zero_terminated(text);
    IpAddress address;
    if (inet_pton(AF_INET, zero_terminated.c_str(), address.bytes.data()) == 1) {
        address.family = IpAddress::Family::v4;
        return address;
    }
    if (inet_pton(AF_INET6, zero_terminated.c_str(), address.bytes.data()) == 1) {
        address.family = IpAddress::Family::v6;
        return address;
    }
    return std::nullopt;
}

// The prefix must fit the family's width, or the index runs past the address.
bool same_prefix(const IpAddress& a, const IpAddress& b, unsigned prefix_bits) {
    if (a.family != b.family) {
        return false;
    }
    const unsigned whole_bytes = prefix_bits / 8;
    for (unsigned i = 0; i < whole_bytes; ++i) {
        if (a.bytes[i] != b.bytes[i]) {
            return false;
        }
    }
    const unsigned remaining = prefix_bits % 8;
    // At 128 bits whole_bytes is 16, so the masked compare below would read past the array.
    if (remaining == 0) {
        return true;
    }
    // For /20, two whole bytes match, then mask 0xF0 compares the third byte's upper four bits.
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - remaining));
    return (a.bytes[whole_bytes] & mask) == (b.bytes[whole_bytes] & mask);
}

}  // namespace quorvale::net
