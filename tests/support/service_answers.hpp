#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/proxy/proxy_settings.hpp"
#include "net/proxy_aware_client.hpp"

namespace quorvale::testing {

// A whole HTTP/1.1 answer with the status and a JSON body, closing the connection.
std::string http_answer(std::uint16_t status, std::string_view body);

// The request's head and body of a raw request.
struct SplitRequest {
    std::string request_line;
    std::string head;  // every header line, each ended by "\r\n"
    std::string body;
};
SplitRequest split_request(std::string_view raw);

// Proxy settings that send everything direct.
std::shared_ptr<net::ProxySettings> direct_proxy_settings();
// The real transport client, direct.
std::shared_ptr<net::ProxyAwareClient> direct_transport();

// A socket listening on 127.0.0.1 at a port the system chose; fd is -1 when that failed.
struct LoopbackListener {
    int fd = -1;
    std::uint16_t port = 0;
};
LoopbackListener listen_on_loopback();

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

// Listens on 127.0.0.1 and never answers: requests to it run into their time limit.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Settings whose manual proxy is an address where nothing listens.
std::shared_ptr<net::ProxySettings> unreachable_proxy_settings();

}  // namespace quorvale::testing
