/*
 * Runs an HTTPS server inside the test process. start loads the certificate, listens and launches
 * serve, which gives each accepted connection a thread running answer. That reads one request,
 * splits and parses it, lets next_reply record it and choose the reply, then sends the reply after
 * its delay. mutex_ guards the script, the recorded requests and the counters, since the test's
 * thread and the connection threads share them. base_url is useful only after start, which sets
 * the port.
 */
#include "support/transcription_peer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "support/service_answers.hpp"

namespace quorvale::testing {
namespace {

constexpr std::string_view endpoint = "POST /v1/audio/transcriptions HTTP/1.1";

// The casts matter because tolower is undefined for negative char values.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The value of a header in header lines that each end with "\r\n".
std::string header_value(std::string_view head, std::string_view name) {
    while (!head.empty()) {
        const std::size_t line_end = head.find("\r\n");
        const std::string_view line = head.substr(0, line_end);
        const std::size_t colon = line.find(':');
        // Lines without a colon are skipped, and the first of several equal headers wins.
        if (colon != std::string_view::npos && same_ignoring_case(line.substr(0, colon), name)) {
            std::string_view value = line.substr(colon + 1);
            while (value.starts_with(' ')) {
                value.remove_prefix(1);
            }
            return std::string(value);
        }
        if (line_end == std::string_view::npos) {
            break;
        }
        head.remove_prefix(line_end + 2);
    }
    return {};
}

// Frees the session on every return path of answer; the socket stays open for serve's thread to
// close.
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// One request: the head up to the blank line and as many body bytes as Content-Length says. Empty when
// the client goes away first.
std::string read_request(SSL* ssl) {
    std::string data;
    char buffer[65536];
    // Stands for a head that is not complete yet, so the loop keeps reading.
    std::size_t wanted = std::string::npos;
    while (data.size() < wanted) {
        const int got = SSL_read(ssl, buffer, sizeof(buffer));
        // A closed connection, an error and the receive time limit all end here, and the partial
        // request is dropped.
        if (got <= 0) {
            return {};
        }
        data.append(buffer, static_cast<std::size_t>(got));
        const std::size_t head_end = data.find("\r\n\r\n");
        // Worked out once, when the blank line first appears. The 2 keeps the last header's line
        // end, the 4 skips the blank line too: a head_end of 100 and a length of 20 make 124
        // bytes. Without Content-Length the body counts as empty.
        if (wanted == std::string::npos && head_end != std::string::npos) {
            const std::string length =
                header_value(std::string_view(data).substr(0, head_end + 2), "Content-Length");
            wanted = head_end + 4 + std::strtoull(length.c_str(), nullptr, 10);
        }
    }
    return data;
}

bool write_all(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        const int sent = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

// Tokens are named by position, t0, t1 and so on. An empty vector still writes an empty "logprobs"
// array, while no vector leaves the key out.
TranscriptionPeer::Reply TranscriptionPeer::candidate(std::string_view text,
                                                      std::optional<std::vector<double>> logprobs) {
    nlohmann::json answer{{"text", text}};
    if (logprobs) {
        nlohmann::json tokens = nlohmann::json::array();
        for (std::size_t i = 0; i < logprobs->size(); ++i) {
            tokens.push_back({{"token", "t" + std::to_string(i)}, {"logprob", (*logprobs)[i]}});
        }
        answer["logprobs"] = std::move(tokens);
    }
    return {200, answer.dump()};
}

std::string TranscriptionPeer::Request::header(std::string_view name) const {
    return header_value(head, name);
}

// The first part wins when a name repeats; an empty part gives an empty string, not nothing.
std::optional<std::string> TranscriptionPeer::Request::part(std::string_view name) const {
    if (!parts) {
        return std::nullopt;
    }
    for (const ParsedPart& one : *parts) {
        if (one.name == name) {
            return one.value;
        }
    }
    return std::nullopt;
}

TranscriptionPeer::TranscriptionPeer(const TestCertificate& certificate) : certificate_(certificate) {}

// The thread is joined before the listener closes, so serve never polls a closed descriptor. That
// join also waits for the connection threads, which use context_ and the mutex.
TranscriptionPeer::~TranscriptionPeer() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

bool TranscriptionPeer::start() {
    // A client that gives up while its answer is pending must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    context_.reset(SSL_CTX_new(TLS_server_method()));
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_.get(), certificate_.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), certificate_.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        return false;
    }
    const LoopbackListener listener = listen_on_loopback();
    listener_ = listener.fd;
    port_ = listener.port;
    if (listener_ < 0) {
        return false;
    }
    // Started last, because serve and answer read listener_ and context_ without a lock.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    return true;
}

std::string TranscriptionPeer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void TranscriptionPeer::script(std::vector<Reply> replies) {
    const std::lock_guard lock(mutex_);
    // Replaces replies that are still unused; it does not queue behind them.
    replies_.assign(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
}

// Returns a copy, so the caller can read it while further requests arrive.
std::vector<TranscriptionPeer::Request> TranscriptionPeer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

int TranscriptionPeer::most_at_once() const {
    const std::lock_guard lock(mutex_);
    return most_at_once_;
}

void TranscriptionPeer::serve(std::stop_token stop) {
    // Each connection on a thread of its own, so requests sent side by side would be seen side by side.
    std::vector<std::jthread> connections;
    while (!stop.stop_requested()) {
        pollfd ready{listener_, POLLIN, 0};
        // The 50 ms limit bounds how long a stop request goes unnoticed.
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        // This thread owns the client descriptor and closes it however answer ends. Finished
        // threads stay in the vector until serve returns, when its destruction asks each to stop
        // and joins it.
        connections.emplace_back([this, client](std::stop_token connection_stop) {
            answer(client, connection_stop);
            ::close(client);
        });
    }
}

void TranscriptionPeer::answer(int fd, std::stop_token stop) {
    // A client that stalls holds its thread, and so the shutdown, this long at most.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    const std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_.get()));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
        return;
    }
    const std::string raw = read_request(ssl.get());
    if (raw.empty()) {
        return;
    }
    const SplitRequest split = split_request(raw);
    Request request{split.request_line, split.head, split.body, std::nullopt, std::nullopt};
    request.boundary = multipart_boundary_of(request.header("Content-Type"));
    if (request.boundary) {
        request.parts = parse_multipart(request.body, *request.boundary);
    }
    // next_reply raises at_once_, which is lowered at the end of this method. A return added in
    // between would leave the count too high.
    const Reply reply = next_reply(request);
    const auto deadline = std::chrono::steady_clock::now() + reply.delay;
    // Sleeping in short steps lets a shutdown cut a long delay short; the reply then goes out
    // early.
    while (std::chrono::steady_clock::now() < deadline && !stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (write_all(ssl.get(), http_answer(reply.status, reply.body))) {
        SSL_shutdown(ssl.get());
    }
    const std::lock_guard lock(mutex_);
    --at_once_;
}

// Records the request before judging it, so refused ones appear in requests() as well. A 404 or
// 400 leaves the script untouched: only a well-formed request to the endpoint uses up a reply.
TranscriptionPeer::Reply TranscriptionPeer::next_reply(const Request& request) {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // Incremented first, so the request counts itself: two that overlap give 2.
    most_at_once_ = std::max(most_at_once_, ++at_once_);
    if (request.request_line != endpoint) {
        return {404, R"({"error":{"type":"not_found"}})"};
    }
    if (!request.parts) {
        return {400, R"({"error":{"type":"invalid_multipart"}})"};
    }
    if (replies_.empty()) {
        return candidate("unscripted");
    }
    Reply reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
}

}  // namespace quorvale::testing
