/*
 * Supplies building blocks for network tests: HTTP answers, a splitter for raw requests, loopback
 * sockets and proxy settings with a fixed mode. direct_transport() builds on
 * direct_proxy_settings(), and SilentListener on listen_on_loopback().
 */
#include "support/service_answers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/child_process.hpp"

namespace quorvale::testing {

std::string http_answer(std::uint16_t status, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " Scripted\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}

SplitRequest split_request(std::string_view raw) {
    SplitRequest split;
    const std::size_t line_end = raw.find("\r\n");
    const std::size_t head_end = raw.find("\r\n\r\n");
    // Without a complete head, all three parts stay empty.
    if (line_end == std::string_view::npos || head_end == std::string_view::npos) {
        return split;
    }
    split.request_line = std::string(raw.substr(0, line_end));
    // Keeps the last header's "\r\n" but not the blank line. For "GET / HTTP/1.1\r\nA: b\r\n\r\n"
    // the offsets are 14 and 20, so 6 characters from 16 on: "A: b\r\n".
    split.head = std::string(raw.substr(line_end + 2, head_end + 2 - line_end - 2));
    split.body = std::string(raw.substr(head_end + 4));
    return split;
}

std::shared_ptr<net::ProxySettings> direct_proxy_settings() {
    auto settings = std::make_shared<net::ProxySettings>([] { return net::SystemProxy{}; });
    net::ManualProxy none;
    none.mode = net::ProxyMode::none;
    settings->apply(none);
    return settings;
}

std::shared_ptr<net::ProxyAwareClient> direct_transport() {
    return net::make_transport_client(direct_proxy_settings());
}

LoopbackListener listen_on_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The zeroed address asks for port 0, which lets the system choose; getsockname() then fills
    // in the real port in network byte order.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return {};
    }
    return {fd, ntohs(address.sin_port)};
}

std::uint16_t closed_port() {
    return free_port();
}

// accept() is never called: the system completes connections from the backlog, so a client
// connects and then waits in vain.
SilentListener::SilentListener() {
    const LoopbackListener listener = listen_on_loopback();
    fd_ = listener.fd;
    port_ = listener.port;
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::shared_ptr<net::ProxySettings> unreachable_proxy_settings() {
    auto settings = std::make_shared<net::ProxySettings>([] { return net::SystemProxy{}; });
    net::ManualProxy manual;
    manual.mode = net::ProxyMode::manual;
    manual.url = "http://127.0.0.1:" + std::to_string(closed_port());
    settings->apply(manual);
    return settings;
}

}  // namespace quorvale::testing
