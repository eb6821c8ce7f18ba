#include "support/loopback_http_server.hpp"

#include <chrono>

#include "support/time_limits.hpp"

namespace quorvale::testing {

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackHttpServer::LoopbackHttpServer(const TestCertificate& certificate)
    : server_(std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str())),
      https_(true) {}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
}

bool LoopbackHttpServer::start() {
    if (!server_->is_valid()) {
        return false;
    }
    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        return false;
    }
    port_ = static_cast<std::uint16_t>(port);
    // Idle keep-alive connections hold a worker, and so the shutdown, this long at most.
    server_->set_keep_alive_timeout(1);
    thread_ = std::jthread([this] { server_->listen_after_bind(); });
    // The socket already listens; waiting until the loop runs makes a quick stop() reach it.
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(10));
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return server_->is_running();
}

void LoopbackHttpServer::stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

}  // namespace quorvale::testing
