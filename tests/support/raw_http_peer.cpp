/*
 * Answers loopback connections with one fixed response and records the bytes that came in. The
 * constructor opens the listener and starts a thread in serve(), which takes one client at a time:
 * read, record, reply, close. The recorded requests are shared with the test's thread under
 * mutex_.
 */
#include "support/raw_http_peer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "support/service_answers.hpp"
#include "support/time_limits.hpp"

namespace quorvale::testing {
namespace {

// Reads one request: the head up to the blank line and as many body bytes as Content-Length says.
std::string read_request(int fd) {
    std::string data;
    char buffer[65536];
    // npos means the head is not complete yet. After that it is the full size: a head ending at
    // offset 60 with "Content-Length: 5" gives 60 + 4 + 5 = 69 bytes.
    std::size_t wanted = std::string::npos;
    while (data.size() < wanted) {
        pollfd ready{fd, POLLIN, 0};
        // The limit applies to each wait, not to the whole request; when it runs out, the bytes so
        // far are returned.
        if (poll(&ready, 1, static_cast<int>(scaled(std::chrono::milliseconds(1250)).count())) <= 0) {
            break;
        }
        const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        const std::size_t head_end = data.find("\r\n\r\n");
        if (wanted == std::string::npos && head_end != std::string::npos) {
            std::size_t length = 0;
            const std::size_t field = data.find("Content-Length: ");
            if (field != std::string::npos && field < head_end) {
                length = std::strtoull(data.c_str() + field + 16, nullptr, 10);
            }
            wanted = head_end + 4 + length;
        }
    }
    return data;
}

}  // namespace

RawHttpPeer::RawHttpPeer(std::string response) : response_(std::move(response)) {
    const LoopbackListener listener = listen_on_loopback();
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

RawHttpPeer::~RawHttpPeer() {
    thread_.request_stop();
    // Joined before the close, so serve() never uses a closed listener.
    thread_.join();
    close(listener_);
}

std::string RawHttpPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawHttpPeer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void RawHttpPeer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd ready{listener_, POLLIN, 0};
        // The 50 ms limit bounds how long an idle thread takes to notice a stop request.
        if (poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        ++connections_;
        std::string request = read_request(client);
        if (!request.empty()) {
            {
                // Recorded before the reply, so a test that has its answer also finds the request.
                const std::lock_guard lock(mutex_);
                requests_.push_back(std::move(request));
            }
            send(client, response_.data(), response_.size(), MSG_NOSIGNAL);
        }
        shutdown(client, SHUT_RDWR);
        close(client);
    }
}

}  // namespace quorvale::testing
