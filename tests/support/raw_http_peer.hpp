#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvale::testing {

// A plain HTTP peer on 127.0.0.1 that keeps the exact bytes of each request it gets and answers every
// one with a fixed response, closing the connection. For tests that check what goes on the wire.
class RawHttpPeer {
public:
    explicit RawHttpPeer(
        std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    ~RawHttpPeer();
    RawHttpPeer(const RawHttpPeer&) = delete;
    RawHttpPeer& operator=(const RawHttpPeer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/") const;
    // The requests received so far, head and body.
    std::vector<std::string> requests() const;
    int connections() const { return connections_; }

private:
    void serve(std::stop_token stop);

    std::string response_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::jthread thread_;
};

}  // namespace quorvale::testing
