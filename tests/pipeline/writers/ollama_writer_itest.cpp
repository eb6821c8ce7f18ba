/*
 * Runs OllamaWriter against local peers that give a prepared HTTP answer, stay silent or refuse
 * the connection, and checks the document or the error that comes out. ollama_writer() builds a
 * writer with defaults that a test replaces only where it matters, and answered() does one
 * exchange with a peer of its own. The request's bytes are checked apart from the table of
 * answers, and failures below HTTP come last.
 */
#include <gtest/gtest.h>

#include "pipeline/writers/ollama_writer.hpp"
#include "pipeline/writers/writer_prompt.hpp"
#include "support/raw_http_peer.hpp"
#include "support/service_answers.hpp"

namespace quorvale::pipeline {
namespace {

using namespace std::chrono_literals;
using base::AppError;
using Kind = AppError::Kind;
using testing::http_answer;

OllamaWriter ollama_writer(std::string base_url, std::chrono::nanoseconds timeout = 30s,
                           std::shared_ptr<net::HttpTransport> transport = testing::direct_transport()) {
    return OllamaWriter({std::move(base_url), "llama3.2:3b", timeout, std::move(transport)});
}

// The peer lives until the transform has returned, and a new one for each call keeps the cases
// apart.
base::Result<std::string> answered(std::uint16_t status, std::string_view body) {
    testing::RawHttpPeer peer(http_answer(status, body));
    return ollama_writer(peer.url("")).transform("Summarise.", "hello");
}

TEST(OllamaWriter, SendsTheRequestByteForByte) {
    testing::RawHttpPeer peer(
        http_answer(200, R"({"message":{"role":"assistant","content":"# Doc"},"done_reason":"stop"})"));
    // The base URL is used as stored: a trailing slash stays.
    auto writer = ollama_writer(peer.url("/"));
    ASSERT_EQ(writer.transform("Summarise.", "words"), "# Doc");
    // Exactly one request also makes front() valid below.
    ASSERT_EQ(peer.requests().size(), 1u);
    const auto request = testing::split_request(peer.requests().front());
    // The base URL ends in a slash and "/api/chat" is added to it unchanged, which gives the
    // double slash.
    EXPECT_EQ(request.request_line, "POST //api/chat HTTP/1.1");
    EXPECT_NE(request.head.find("Content-Type: application/json\r\n"), std::string::npos);
    // No key is configured, so no such header may be sent.
    EXPECT_EQ(request.head.find("Authorization"), std::string::npos);
    EXPECT_EQ(request.body, ollama_chat_body("llama3.2:3b", "Summarise.", "words").value());
}

TEST(OllamaWriter, ReadsTheAnswer) {
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        base::Result<std::string> expected;
    };
    // Longer than the 64 characters of a server's error that are kept, so 36 of the 100 must be
    // cut.
    const std::string long_error(100, 'e');
    // Good content is returned with its white space untouched, but "length" is an error even when
    // there is content. An answer of the wrong shape and a blank one are told apart. For error
    // statuses the text is used only when "error" is a string, otherwise it reads "unknown", and
    // key-shaped text is replaced before it is shown. The 404 case names the model and the command
    // that fetches it.
    const Case cases[] = {
        {"content", 200, R"({"message":{"content":"\n# Doc \n"},"done_reason":"stop"})", "\n# Doc \n"},
        {"cut off with content", 200, R"({"message":{"content":"text"},"done_reason":"length"})",
         base::fail(Kind::TransformTruncated)},
        {"no message", 200, R"({"done":true})",
         base::fail(Kind::Transform, "Transform failed: 200/malformed_response")},
        {"content not a string", 200, R"({"message":{"content":null}})",
         base::fail(Kind::Transform, "Transform failed: 200/malformed_response")},
        {"not JSON", 200, "nope", base::fail(Kind::Transform, "Transform failed: 200/malformed_response")},
        {"blank content", 200, R"({"message":{"content":"  "}})",
         base::fail(Kind::Transform, "Transform failed: 200/empty")},
        {"unknown model", 404, R"({"error":"model 'llama3.2:3b' not found"})",
         base::fail(Kind::Transform, "Ollama model \"llama3.2:3b\" not found; run ollama pull llama3.2:3b")},
        {"server error", 500, R"({"error":"out of memory"})",
         base::fail(Kind::Transform, "Transform failed: 500/out of memory")},
        {"long server error", 500, R"({"error":")" + long_error + R"("})",
         base::fail(Kind::Transform, "Transform failed: 500/" + std::string(64, 'e'))},
        {"key-shaped text", 500, R"({"error":"bad sk-abcdefghijklmn"})",
         base::fail(Kind::Transform, "Transform failed: 500/bad [redacted]")},
        {"error object", 500, R"({"error":{"message":"x"}})",
         base::fail(Kind::Transform, "Transform failed: 500/unknown")},
        {"error not JSON", 502, "Bad gateway", base::fail(Kind::Transform, "Transform failed: 502/unknown")},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(answered(test.status, test.body), test.expected) << test.name;
    }
}

TEST(OllamaWriter, TransportFailuresNameTheServer) {
    // Nothing listens on this port, so the connection itself fails. The error names the host and
    // port from the base URL, without the scheme.
    const std::uint16_t closed = testing::closed_port();
    EXPECT_EQ(ollama_writer("http://localhost:" + std::to_string(closed)).transform("i", "t"),
              base::fail(Kind::Network, "Ollama: could not reach localhost:" + std::to_string(closed)));

    // The connection is possible but no answer comes, so the 1 s limit ends the wait and is named
    // in the text.
    testing::SilentListener silent;
    EXPECT_EQ(ollama_writer("http://127.0.0.1:" + std::to_string(silent.port()), 1s).transform("i", "t"),
              base::fail(Kind::Network, "Ollama: no response from 127.0.0.1:" +
                                            std::to_string(silent.port()) + " within 1 s"));

    // Names under .invalid never resolve, so this request cannot succeed by going around the proxy
    // either; the text then shows which of the two was blamed.
    const auto through_proxy = net::make_transport_client(testing::unreachable_proxy_settings());
    const auto proxied = ollama_writer("http://ollama.invalid:11434", 30s, through_proxy).transform("i", "t");
    ASSERT_FALSE(proxied.has_value());
    EXPECT_EQ(proxied.error().kind(), Kind::Network);
    // The proxy's sentence is not compared as a whole; only its opening, the proxy's address and
    // the absence of the server's name are fixed.
    EXPECT_TRUE(proxied.error().text().starts_with("Ollama: ")) << proxied.error().text();
    // The proxy's own sentence, not the server's label.
    EXPECT_NE(proxied.error().text().find("proxy 127.0.0.1:"), std::string_view::npos)
        << proxied.error().text();
    EXPECT_EQ(proxied.error().text().find("ollama.invalid"), std::string_view::npos)
        << proxied.error().text();
}

}  // namespace
}  // namespace quorvale::pipeline
