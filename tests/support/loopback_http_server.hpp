#pragma once

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/test_certificate.hpp"

namespace quorvale::testing {

// An HTTP or HTTPS server on 127.0.0.1 at a free port, for tests that need a real peer. Add the routes
// through routes() before start(); the server stops when it goes away.
class LoopbackHttpServer {
public:
    // Plain HTTP.
    LoopbackHttpServer();
    // HTTPS with the certificate.
    explicit LoopbackHttpServer(const TestCertificate& certificate);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    httplib::Server& routes() { return *server_; }
    // Binds, starts serving and waits until it accepts connections; false when it could not bind.
    bool start();
    void stop();

    std::uint16_t port() const { return port_; }
    bool is_https() const { return https_; }
    // "http(s)://127.0.0.1:port" + path.
    std::string url(std::string_view path = "/") const;

private:
    std::unique_ptr<httplib::Server> server_;
    bool https_ = false;
    std::uint16_t port_ = 0;
    std::jthread thread_;
};

}  // namespace quorvale::testing
