/*
 * Runs the HTTP clients against servers on the loopback interface and checks both the answers and
 * the bytes sent. The HttpTransportTest cases use an HTTP and an HTTPS server with fixed routes;
 * the HttpTransportWire cases use a raw peer that keeps the request text, so headers can be
 * checked as they were sent. The transport client takes plain HTTP and hands redirects back to the
 * caller, while the download client refuses plain HTTP, follows redirects and streams the body.
 * The clients are built on settings that use no proxy.
 */
#include <gtest/gtest.h>

#include <thread>

#include "net/proxy_aware_client.hpp"
#include "support/child_process.hpp"
#include "support/loopback_http_server.hpp"
#include "support/raw_http_peer.hpp"
#include "support/temp_dir.hpp"
#include "support/unresolvable_name.hpp"

namespace quorvale::net {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;

// Keeps the machine's own proxy out of the tests: the system lookup answers with an empty
// SystemProxy, and the applied mode is none.
std::shared_ptr<ProxySettings> direct_settings() {
    auto settings = std::make_shared<ProxySettings>([] { return SystemProxy{}; });
    ManualProxy none;
    none.mode = ProxyMode::none;
    settings->apply(none);
    return settings;
}

// Tests that move large bodies pass a longer timeout than the default, and the timeout test a much
// shorter one.
HttpRequest get_request(std::string url, std::chrono::nanoseconds timeout = 10s) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
}

// Reads until a read gives 0 bytes, which marks the end of the body. An error is recorded as a
// test failure and ends the loop too, so the caller gets what had come by then.
std::string read_all(HttpBodyReader& body, std::size_t chunk = 4096) {
    std::string all;
    std::string buffer(chunk, '\0');
    while (true) {
        auto got = body.read(buffer);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(got) << (got ? "" : got.error().text);
        if (!got || *got == 0) {
            return all;
        }
        all.append(buffer.data(), *got);
    }
}

// An HTTPS and an HTTP server with the routes the transport tests use.
class HttpTransportTest : public ::testing::Test {
protected:
    static const testing::TestCertificate& certificate() { return testing::loopback_certificate(); }

    void SetUp() override {
        for (LoopbackHttpServer* server : {&https_, &http_}) {
            // The routes are added before the server starts, so no request can reach it without
            // them.
            add_routes(server->routes());
            ASSERT_TRUE(server->start());
        }
    }

    static void add_routes(httplib::Server& routes) {
        routes.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello there", "text/plain");
        });
        routes.Get("/unauthorized", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(R"({"error":"bad key"})", "application/json");
        });
        routes.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/hello");
            res.set_content("moved to /hello", "text/plain");
        });
        // Gives as many redirects as the number says: /redirect/2 leads to /redirect/1, and that
        // to /hello.
        routes.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            res.status = 302;
            res.set_header("Location", left > 1 ? "/redirect/" + std::to_string(left - 1) : "/hello");
        });
        routes.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            std::string body(std::stoull(req.matches[1]), 'x');
            // Puts a changing letter at every 4099th byte, so lost or shifted parts show even when
            // the length is right. Byte 4099 becomes 'a' + 17, which is 'r'.
            for (std::size_t i = 0; i < body.size(); i += 4099) {
                body[i] = static_cast<char>('a' + i % 26);
            }
            res.set_content(body, "application/octet-stream");
        });
        routes.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Well above the 300 ms and 400 ms limits that the timeout tests set.
            std::this_thread::sleep_for(1500ms);
            res.set_content("late", "text/plain");
        });
        routes.Get("/slow-body", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                // The headers and five bytes come at once and then nothing for 1500 ms, so a
                // reader gets a good first read and a late second one.
                if (offset == 0) {
                    sink.write("first", 5);
                    return true;
                }
                std::this_thread::sleep_for(1500ms);
                sink.done();
                return true;
            });
        });
        routes.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
    }

    LoopbackHttpServer https_{certificate()};
    LoopbackHttpServer http_;
    std::shared_ptr<ProxySettings> settings_ = direct_settings();
    // The clients are told to trust the certificate that the HTTPS server itself presents.
    TlsOptions tls_{certificate().cert};
    // Declared after the servers, so its connections close before the servers stop.
    std::shared_ptr<ProxyAwareClient> transport_ = make_transport_client(settings_, tls_);
    std::shared_ptr<ProxyAwareClient> downloads_ = make_download_client(settings_, tls_);
};

TEST_F(HttpTransportTest, SendReturnsEveryStatusAsAnAnswer) {
    auto response = transport_->send(get_request(https_.url("/hello")));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello there");

    // A 401 is still an answer, and its body must come through. An error means that no usable
    // answer was received.
    response = transport_->send(get_request(https_.url("/unauthorized")));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 401);
    EXPECT_EQ(response->body, R"({"error":"bad key"})");
}

TEST_F(HttpTransportTest, SendWorksOverPlainHttp) {
    auto response = transport_->send(get_request(http_.url("/hello")));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, "hello there");
}

TEST_F(HttpTransportTest, SendDoesNotFollowRedirects) {
    auto response = transport_->send(get_request(https_.url("/moved")));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->body, "moved to /hello");
}

TEST_F(HttpTransportTest, SendReadsBodiesUpTo32MiB) {
    // The limit itself must pass and one byte more must fail. The error text gives it as 33554432,
    // which is 32 * 1024 * 1024.
    const std::size_t cap = max_response_body_bytes;
    auto whole = transport_->send(get_request(https_.url("/bytes/" + std::to_string(cap)), 60s));
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(whole->body.size(), cap);
    EXPECT_EQ(whole->body[4099], static_cast<char>('a' + 4099 % 26));

    auto over = transport_->send(get_request(https_.url("/bytes/" + std::to_string(cap + 1)), 60s));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, TransportError::Kind::Failed);
    EXPECT_EQ(over.error().text, "the answer is larger than 33554432 bytes");
}

TEST_F(HttpTransportTest, SendKeepsToTheRequestTimeout) {
    // The route answers after 1500 ms, so the 300 ms of the request run out first.
    auto response = transport_->send(get_request(https_.url("/slow"), 300ms));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), TransportError::timeout());
}

TEST_F(HttpTransportTest, CertificatesAreChecked) {
    // Without the test CA the server's certificate is not trusted.
    auto untrusting = make_transport_client(settings_);
    auto response = untrusting->send(get_request(https_.url("/hello")));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, TransportError::Kind::Failed);
    // Failed is also the kind of many other errors, so the text has to show that the certificate
    // was the reason.
    EXPECT_NE(response.error().text.find("certificate"), std::string::npos) << response.error().text;
}

TEST_F(HttpTransportTest, DirectFailureIsNeverAProxyError) {
    // One request fails while connecting and the other while looking up the name. Both must be
    // reported as Failed, since no proxy is involved.
    const std::uint16_t closed = testing::free_port();
    auto response = transport_->send(get_request("http://127.0.0.1:" + std::to_string(closed) + "/"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, TransportError::Kind::Failed);

    response = transport_->send(get_request("https://" + testing::unresolvable_name("host") + "/"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, TransportError::Kind::Failed);
}

TEST(HttpTransportWire, SendsExactlyTheCallersHeadersInOrder) {
    testing::RawHttpPeer peer;
    auto transport = make_transport_client(direct_settings());
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = peer.url("/v1/chat");
    // The names are not in alphabetical order and one value is empty, so sorting the headers or
    // dropping empty ones would show.
    request.headers = {{"X-Second", "2"}, {"Authorization", "Bearer key"}, {"X-Empty", ""}, {"A-First", "1"}};
    // 2 * 1024 * 1024 bytes, the 2097152 expected in Content-Length. HTTP clients may add "Expect:
    // 100-continue" to a body this large, and the checks below rule that out.
    request.body = std::string(2 * 1024 * 1024, 'b');
    request.timeout = 10s;
    auto response = transport->send(request);
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, "ok");

    const std::vector<std::string> requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& sent = requests[0];
    const std::string head = sent.substr(0, sent.find("\r\n\r\n"));
    EXPECT_TRUE(head.starts_with("POST /v1/chat HTTP/1.1\r\n")) << head;
    const auto at = [&](std::string_view text) { return head.find(text); };
    EXPECT_LT(at("X-Second: 2\r\n"), at("Authorization: Bearer key\r\n"));
    EXPECT_LT(at("Authorization: Bearer key\r\n"), at("X-Empty:"));
    // Matched without its line end, because the last header in head has lost its own to the cut at
    // the blank line.
    EXPECT_LT(at("X-Empty:"), at("A-First: 1"));
    EXPECT_NE(at("Content-Length: 2097152"), std::string::npos);
    EXPECT_EQ(at("Content-Type"), std::string::npos) << head;
    EXPECT_EQ(at("Expect"), std::string::npos) << head;
    EXPECT_EQ(at("Accept"), std::string::npos) << head;
    // The 4 bytes are the "\r\n\r\n" between head and body, which belong to neither.
    EXPECT_EQ(sent.size() - head.size() - 4, request.body.size());
}

// Neither a GET sent whole nor one read as a stream carries a header the caller did not give.
TEST(HttpTransportWire, GetsCarryNoHeaderOfTheirOwn) {
    testing::RawHttpPeer peer;
    auto transport = make_transport_client(direct_settings());
    ASSERT_TRUE(transport->send(get_request(peer.url("/whole"))));
    // The transport client also streams over plain HTTP, which the download client refuses, so the
    // raw peer can record this request.
    auto stream = transport->get(peer.url("/stream"));
    ASSERT_TRUE(stream) << stream.error().text;
    EXPECT_EQ(read_all(*stream->body), "ok");

    const std::vector<std::string> requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& sent : requests) {
        const std::string head = sent.substr(0, sent.find("\r\n\r\n"));
        EXPECT_TRUE(head.starts_with("GET /")) << head;
        EXPECT_EQ(head.find("Accept"), std::string::npos) << head;
    }
}

TEST(HttpTransportWire, RefusesHeadersThatWouldChangeTheRequest) {
    testing::RawHttpPeer peer;
    auto transport = make_transport_client(direct_settings());
    // A line break in a value would start a second header, a name may not be empty or hold a
    // space, and a NUL would cut the value short wherever it is handled as a C string.
    for (const auto& header :
         std::vector<std::pair<std::string, std::string>>{{"X-Injected", "a\r\nHost: elsewhere"},
                                                          {"Bad Name", "x"},
                                                          {"", "x"},
                                                          {"X-Nul", std::string("a\0b", 3)}}) {
        HttpRequest request = get_request(peer.url("/"));
        request.headers = {header};
        auto response = transport->send(request);
        ASSERT_FALSE(response) << header.first;
        EXPECT_EQ(response.error().kind, TransportError::Kind::Failed);
        // The error must not repeat the refused value, since header values can hold keys.
        EXPECT_EQ(response.error().text.find("elsewhere"), std::string::npos);
    }
    // The headers are checked before connecting, so the peer never saw a connection.
    EXPECT_EQ(peer.connections(), 0);
}

TEST_F(HttpTransportTest, DownloadStreamsTheBody) {
    auto stream = downloads_->get(https_.url("/bytes/300000"));
    ASSERT_TRUE(stream) << stream.error().text;
    EXPECT_EQ(stream->status, 200);
    EXPECT_EQ(stream->content_length, 300000u);
    // Reads at most 1000 bytes at a time, so the body has to be joined from at least 300 reads.
    const std::string body = read_all(*stream->body, 1000);
    EXPECT_EQ(body.size(), 300000u);
    // Byte 12297 is the third mark after the start: 12297 % 26 is 25, so it must be 'z'.
    EXPECT_EQ(body[4099 * 3], static_cast<char>('a' + (4099 * 3) % 26));
}

TEST_F(HttpTransportTest, DownloadAnswersAre404Too) {
    auto stream = downloads_->get(https_.url("/missing"));
    ASSERT_TRUE(stream) << stream.error().text;
    // A caller has to look at the status before using the body, because an error page is streamed
    // like any other answer.
    EXPECT_EQ(stream->status, 404);
    EXPECT_EQ(read_all(*stream->body), "not here");
}

TEST_F(HttpTransportTest, DownloadFollowsFiveRedirectsAndNotSix) {
    auto stream = downloads_->get(https_.url("/redirect/5"));
    ASSERT_TRUE(stream) << stream.error().text;
    EXPECT_EQ(stream->status, 200);
    EXPECT_EQ(read_all(*stream->body), "hello there");

    // One redirect too many gives an error; the last 302 is not handed back as an answer.
    auto refused = downloads_->get(https_.url("/redirect/6"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TransportError::Kind::Failed);
}

TEST_F(HttpTransportTest, DownloadRefusesPlainHttpWithoutConnecting) {
    testing::RawHttpPeer peer;
    auto stream = downloads_->get(peer.url("/model.bin"));
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind, TransportError::Kind::Failed);
    // No connection at all shows that the URL's scheme alone decides.
    EXPECT_EQ(peer.connections(), 0);
}

TEST_F(HttpTransportTest, DownloadRefusesARedirectToPlainHttp) {
    LoopbackHttpServer redirecting(certificate());
    // The first address is HTTPS and allowed. Only the target is plain HTTP, so the scheme has to
    // be checked again when a redirect is followed.
    const std::string target = http_.url("/hello");
    redirecting.routes().Get(
        "/", [target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    ASSERT_TRUE(redirecting.start());
    // Declared after the local server, so its connections close before that server stops.
    auto downloads = make_download_client(settings_, tls_);
    auto stream = downloads->get(redirecting.url("/"));
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind, TransportError::Kind::Failed);
}

TEST_F(HttpTransportTest, DownloadKeepsToItsHeaderAndLowSpeedLimits) {
    // /slow breaks the 400 ms limit for headers. /slow-body keeps it, but its 5 bytes followed by
    // silence stay far below 1000 bytes a second.
    DownloadLimits limits;
    limits.headers = 400ms;
    limits.low_speed_window = 400ms;
    limits.low_speed_bytes_per_second = 1000;
    auto downloads = make_download_client(settings_, tls_, limits);

    auto late_headers = downloads->get(https_.url("/slow"));
    ASSERT_FALSE(late_headers);
    EXPECT_EQ(late_headers.error(), TransportError::timeout());

    auto slow_body = downloads->get(https_.url("/slow-body"));
    ASSERT_TRUE(slow_body) << slow_body.error().text;
    std::string buffer(64, '\0');
    // A read gives what has arrived, here 5 bytes for a buffer of 64, and does not wait until the
    // buffer is full.
    auto first = slow_body->body->read(buffer);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::string_view(buffer.data(), *first), "first");
    auto rest = slow_body->body->read(buffer);
    ASSERT_FALSE(rest);
    EXPECT_EQ(rest.error(), TransportError::timeout());
}

TEST_F(HttpTransportTest, ASlowButMovingDownloadRunsPastManyLowSpeedWindows) {
    LoopbackHttpServer trickling(certificate());
    trickling.routes().Get("/trickle", [](const httplib::Request& req, httplib::Response& res) {
        // The range 200-1199 is 1000 bytes long, the same as the body sent without a range, so
        // both rounds can expect the same total.
        if (req.has_header("Range")) {
            res.status = 206;
            res.set_header("Content-Range", "bytes 200-1199/1200");
        }
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset == 1000) {
                                                 sink.done();
                                                 return true;
                                             }
                                             // Ten pieces of 100 bytes, 100 ms apart, take about a
                                             // second, which is more than three windows of 300 ms.
                                             std::this_thread::sleep_for(100ms);
                                             // The temporary string lives until the end of the
                                             // full expression, so the pointer stays valid during
                                             // the write.
                                             return sink.write(std::string(100, 't').data(), 100);
                                         });
    });
    ASSERT_TRUE(trickling.start());
    DownloadLimits limits;
    limits.low_speed_window = 300ms;
    limits.low_speed_bytes_per_second = 200;  // the body brings about 1000 a second for a whole second
    auto downloads = make_download_client(settings_, tls_, limits);
    // The low-speed rule has to behave alike for get() and get_from(). Only the ranged answer
    // carries a Content-Range header, so only it has a range_start.
    for (const bool ranged : {false, true}) {
        SCOPED_TRACE(ranged ? "ranged" : "whole");
        auto stream = ranged ? downloads->get_from(trickling.url("/trickle"), 200)
                             : downloads->get(trickling.url("/trickle"));
        ASSERT_TRUE(stream) << stream.error().text;
        EXPECT_EQ(stream->status, ranged ? 206 : 200);
        EXPECT_EQ(stream->range_start, ranged ? std::optional<std::uint64_t>(200) : std::nullopt);
        std::string buffer(4096, '\0');
        std::size_t total = 0;
        while (true) {
            auto got = stream->body->read(buffer);
            ASSERT_TRUE(got) << "the body was cut off after " << total << " bytes";
            if (*got == 0) {
                break;
            }
            total += *got;
        }
        EXPECT_EQ(total, 1000U);
    }
}

TEST_F(HttpTransportTest, ConcurrentRequestsShareTheClient) {
    std::vector<std::jthread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 5; ++j) {
                auto response = transport_->send(get_request(https_.url("/hello")));
                // Successes are counted here and checked after the threads have ended, because a
                // failed ASSERT would leave only the thread's own function.
                if (response && response->body == "hello there") {
                    ++good;
                }
            }
        });
    }
    // Destroying the jthreads joins them, so the count is final: 8 threads with 5 requests each
    // make 40.
    threads.clear();
    EXPECT_EQ(good, 40);
    // Using the client from several threads at once must not leave a cached agent for each of
    // them.
    EXPECT_EQ(transport_->cached_agents(), 1u);
}

}  // namespace
}  // namespace quorvale::net
