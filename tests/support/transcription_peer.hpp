#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/multipart_parser.hpp"
#include "support/test_certificate.hpp"

namespace quorvale::testing {

// The transcription endpoint "/v1/audio/transcriptions" over HTTPS on 127.0.0.1. It keeps the exact bytes
// of every request, parses each multipart body strictly and answers from a script, one reply per request.
// cpp-httplib consumes multipart bodies itself and keeps no raw bytes, hence a server of its own.
class TranscriptionPeer {
public:
    struct Reply {
        std::uint16_t status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};  // waited before the answer goes out
    };
    // A 200 answer {"text": text}, with "logprobs" as [{"token", "logprob"}, ...] when given.
    static Reply candidate(std::string_view text, std::optional<std::vector<double>> logprobs = std::nullopt);

    struct Request {
        std::string request_line;
        std::string head;  // the header lines, each ended by "\r\n"
        std::string body;
        // Nothing when the content type names no boundary or the body breaks the multipart layout.
        std::optional<std::string> boundary;
        std::optional<std::vector<ParsedPart>> parts;

        // The value of a header (name without regard to case); empty when absent.
        std::string header(std::string_view name) const;
        // The value of the named part; nothing when the body has no such part.
        std::optional<std::string> part(std::string_view name) const;
    };

    explicit TranscriptionPeer(const TestCertificate& certificate);
    ~TranscriptionPeer();
    TranscriptionPeer(const TranscriptionPeer&) = delete;
    TranscriptionPeer& operator=(const TranscriptionPeer&) = delete;

    // Loads the certificate, listens and serves; false when any of it fails.
    bool start();
    // "https://127.0.0.1:port", without a trailing slash.
    std::string base_url() const;

    // The replies for the next requests, in order; once they are used up every answer is
    // candidate("unscripted").
    void script(std::vector<Reply> replies);
    std::vector<Request> requests() const;
    // The most requests that were being answered at one time.
    int most_at_once() const;

private:
    struct SslContextFree {
        void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    };

    void serve(std::stop_token stop);
    void answer(int fd, std::stop_token stop);
    Reply next_reply(const Request& request);

    TestCertificate certificate_;
    std::unique_ptr<SSL_CTX, SslContextFree> context_;
    int listener_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::deque<Reply> replies_;
    std::vector<Request> requests_;
    int at_once_ = 0;
    int most_at_once_ = 0;

    std::jthread thread_;
};

}  // namespace quorvale::testing
