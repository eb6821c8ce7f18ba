#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net/agent.hpp"
#include "net/proxy/proxy_endpoint.hpp"
#include "net/update/minisign.hpp"
#include "net/update/update_service.hpp"
#include "net/update/version_order.hpp"

namespace quorvale::net::update {

// The largest package the program accepts; it is held in memory until it is installed.
inline constexpr std::uint64_t max_package_bytes = 1024ull * 1024 * 1024;

// One release channel on the update server.
struct UpdateChannel {
    std::string base_url;  // "https://host[:port][/path]", no final "/"
    MinisignKey key;
    std::string target;  // "linux"
    std::string arch;    // "x86_64"
    ReleaseVersion running;
    std::string running_text;
    TlsOptions tls;
};

// The check's address: base + "/api/update/{target}/{arch}/{current_version}".
std::string update_check_url(const UpdateChannel& channel);

// A client that speaks to the channel through the HTTP client with this fixed proxy.
std::unique_ptr<UpdaterClient> make_channel_client(UpdateChannel channel,
                                                   const std::optional<ProxyEndpoint>& proxy);

}  // namespace quorvale::net::update
