#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.hpp"
#include "support/loopback_http_server.hpp"

namespace quorvale::testing {

struct ProxyCredentials {
    std::string username;
    std::string password;
};

// A proxy server started by a test on 127.0.0.1 with a config of its own in the test's folder. It is
// stopped by its pid when it goes away.
struct ProxyPeer {
    ChildProcess process;
    std::uint16_t port = 0;
    std::filesystem::path log;
};

// A name that the hosts file maps to the loopback, so that an HTTP proxy reaches a loopback service by name
// without asking a DNS server; none when the file has no such name.
std::optional<std::string> hosts_file_loopback_name();

// tinyproxy, an HTTP proxy; with credentials it asks for Basic authentication.
// The two services a connection test reaches: the model list, which answers 401 without a key (still
// reached), and the release channel.
void serve_connection_test_routes(LoopbackHttpServer& service);

std::expected<ProxyPeer, std::string> start_tinyproxy(
    const std::filesystem::path& folder, const std::optional<ProxyCredentials>& credentials = {});
// microsocks, SOCKS5 with a user name and password.
std::expected<ProxyPeer, std::string> start_microsocks(const std::filesystem::path& folder,
                                                       const ProxyCredentials& credentials);
// dante, SOCKS4 and SOCKS5 without authentication (it refuses SOCKS4a).
std::expected<ProxyPeer, std::string> start_dante(const std::filesystem::path& folder);
// Our own SOCKS4 and SOCKS4a peer (the program tests/peers/socks4a_peer.cpp, passed by its path);
// names maps host names to IPv4 addresses for its SOCKS4a requests.
std::expected<ProxyPeer, std::string> start_socks4a_peer(
    const std::filesystem::path& folder, const std::filesystem::path& program,
    const std::vector<std::pair<std::string, std::string>>& names = {});

}  // namespace quorvale::testing
