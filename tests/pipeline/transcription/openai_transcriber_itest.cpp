/*
 * Runs the OpenAI transcriber over HTTPS against a scripted peer on the loopback address. The
 * fixture's tests queue the peer's replies, transcribe one or two chunks, then inspect the texts
 * or the error, often together with the requests the peer recorded. With three candidates a chunk
 * takes three requests, one reply each, and the chosen text becomes the prompt of the next chunk.
 * Covered are the multipart body, the choice between answers, timeouts, a rejected key, malformed
 * replies and, without the peer, connections that bring no answer.
 */
#include <gtest/gtest.h>

#include <set>

#include "net/proxy_aware_client.hpp"
#include "pipeline/run/service_providers.hpp"
#include "pipeline/transcription/openai_transcriber.hpp"
#include "support/service_answers.hpp"
#include "support/transcription_peer.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;
using namespace std::chrono_literals;
using testing::ParsedPart;
using testing::TranscriptionPeer;
using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

constexpr std::string_view key = "sk-itest-key-abcdefgh";

audio::AudioChunk chunk(std::uint64_t index, std::string_view bytes) {
    return {audio::ChunkBytes(bytes.begin(), bytes.end()), index, 0, 1000};
}

// A request whose body did not parse as multipart gives an empty list, so a comparison of names
// fails instead of reading an absent value.
std::vector<std::string> part_names(const TranscriptionPeer::Request& request) {
    std::vector<std::string> names;
    for (const ParsedPart& part : request.parts.value_or(std::vector<ParsedPart>{})) {
        names.push_back(part.name);
    }
    return names;
}

class TranscriptionService : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test talks to a peer that
    // did not start.
    void SetUp() override { ASSERT_TRUE(service_.start()) << "the HTTPS transcription peer did not start"; }

    OpenAiTranscriptionConfig config(std::chrono::nanoseconds timeout = 10s, std::uint32_t candidates = 3) {
        OpenAiTranscriptionConfig made = default_openai_transcription_config();
        made.base_url = service_.base_url();
        made.timeout = timeout;
        made.candidates = candidates;
        return made;
    }

    std::unique_ptr<Transcriber> make(std::string language, std::chrono::nanoseconds timeout = 10s,
                                      std::uint32_t candidates = 3) {
        return make_openai_transcriber(config(timeout, candidates), {std::string(key), std::move(language)},
                                       transport_);
    }

    // Peer and client are given the same loopback certificate, so the TLS check needs no public
    // authority. The peer is declared first and so destroyed last, after the fixture has let go of
    // the client.
    TranscriptionPeer service_{testing::loopback_certificate()};
    std::shared_ptr<net::ProxyAwareClient> transport_ = net::make_transport_client(
        testing::direct_proxy_settings(), net::TlsOptions{testing::loopback_certificate().cert});
};

// Through the program's providers: the choice's key and "auto", three requests per chunk in sequence,
// the chosen text of one chunk the prompt of the next.
TEST_F(TranscriptionService, ThreeRequestsPerChunkInSequenceCarryThePrompt) {
    // Replies are used in order, three for each chunk. Without log-probabilities agreement
    // decides: Guten Tag appears twice and wins the first chunk, Wie geht's appears twice and wins
    // the second.
    service_.script({TranscriptionPeer::candidate("Guten Tag"), TranscriptionPeer::candidate("Guten Tag"),
                     TranscriptionPeer::candidate("Guten Abend"), TranscriptionPeer::candidate("Wie geht's"),
                     TranscriptionPeer::candidate("Wie geht's"), TranscriptionPeer::candidate("Wie gehts")});
    ServiceProviders providers(config(), default_writer_settings(transport_, nullptr, nullptr), nullptr, {});
    auto transcriber = providers.make_transcriber(OpenAiTranscriberChoice{std::string(key), "auto"});
    ASSERT_TRUE(transcriber.has_value());
    // The length is passed because a plain C string would end at the zero byte. The line break
    // with two dashes resembles the start of a multipart delimiter, so a body split at the wrong
    // place would show.
    const std::string audio("ftyp\0\r\n--\"x\"\xff", 14);
    Progress progress;
    auto text = (*transcriber)
                    ->transcribe(
                        {chunk(12, audio), chunk(1234, "second")},
                        [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(text.has_value()) << text.error().text_form();
    EXPECT_EQ(*text, "Guten Tag\n\nWie geht's");
    EXPECT_EQ(progress, (Progress{{1, 2}, {2, 2}}));

    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 6U);
    EXPECT_EQ(service_.most_at_once(), 1);
    std::set<std::string> boundaries;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const TranscriptionPeer::Request& request = requests[i];
        EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(key));
        ASSERT_TRUE(request.parts.has_value()) << request.body;
        boundaries.insert(request.boundary.value_or(""));
        // Requests 0 to 2 belong to the chunk with index 12, requests 3 to 5 to the one with 1234.
        // The index is padded to three digits, giving chunk-012, while a longer number keeps all
        // of its digits. With auto no language part is sent.
        const bool first_chunk = i < 3;
        EXPECT_EQ(request.parts->front(),
                  (ParsedPart{"file", first_chunk ? "chunk-012.m4a" : "chunk-1234.m4a", "audio/mp4",
                              first_chunk ? audio : "second"}));
        EXPECT_EQ(part_names(request),
                  first_chunk ? (std::vector<std::string>{"file", "model", "response_format"})
                              : (std::vector<std::string>{"file", "model", "response_format", "prompt"}));
        EXPECT_EQ(request.part("model"), "gpt-transcribe");
        EXPECT_EQ(request.part("response_format"), "json");
        EXPECT_EQ(request.part("prompt"),
                  first_chunk ? std::nullopt : std::optional<std::string>("Guten Tag"));
    }
    EXPECT_EQ(boundaries.size(), 6U);  // a fresh boundary for every request
}

TEST_F(TranscriptionService, TheRequestIsTheMultipartLayoutByteForByte) {
    service_.script({TranscriptionPeer::candidate("ok"), TranscriptionPeer::candidate("fine")});
    auto transcriber = make("de", 10s, 1);
    const std::string audio("ftyp\0\r\n--\"x\"\xff", 14);
    ASSERT_TRUE(transcriber->transcribe_chunks({chunk(12, audio), chunk(13, "next")}, {}).has_value());

    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 2U);
    for (const TranscriptionPeer::Request& request : requests) {
        EXPECT_EQ(request.request_line, "POST /v1/audio/transcriptions HTTP/1.1");
        // The search includes the line breaks on both sides, so only a complete header line
        // matches. The raw head is used because the order of the two headers is checked as well.
        const std::size_t authorization =
            request.head.find("\r\nAuthorization: Bearer " + std::string(key) + "\r\n");
        const std::size_t content_type =
            request.head.find("\r\nContent-Type: multipart/form-data; boundary=");
        ASSERT_NE(authorization, std::string::npos) << request.head;
        ASSERT_NE(content_type, std::string::npos) << request.head;
        EXPECT_LT(authorization, content_type);
        EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
        ASSERT_TRUE(request.boundary.has_value());
        EXPECT_TRUE(request.boundary->starts_with("quorvale-")) << *request.boundary;
        // The prefix quorvale- has 9 characters, which leaves 32 for the rest of the boundary.
        EXPECT_EQ(request.boundary->size(), 41U);
    }
    // Builds one part up to the end of its value. A plain field begins its value with the empty
    // line that closes the part's headers; the file puts its Content-Type line before that. The
    // closing delimiter, with two dashes after the boundary, is added by the expectations
    // themselves.
    const auto section = [](const std::string& boundary, std::string_view disposition,
                            std::string_view value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; " + std::string(disposition) + "\r\n" +
               std::string(value);
    };
    const std::string& first = *requests[0].boundary;
    EXPECT_EQ(requests[0].body, section(first, R"(name="file"; filename="chunk-012.m4a")",
                                        "Content-Type: audio/mp4\r\n\r\n" + audio + "\r\n") +
                                    section(first, R"(name="model")", "\r\ngpt-transcribe\r\n") +
                                    section(first, R"(name="response_format")", "\r\njson\r\n") +
                                    section(first, R"(name="language")", "\r\nde\r\n") + "--" + first +
                                    "--\r\n");
    // The second chunk adds the prompt as the last part, holding ok, the text of the first.
    // Language is present in both bodies because de was given.
    const std::string& second = *requests[1].boundary;
    EXPECT_EQ(requests[1].body, section(second, R"(name="file"; filename="chunk-013.m4a")",
                                        "Content-Type: audio/mp4\r\n\r\nnext\r\n") +
                                    section(second, R"(name="model")", "\r\ngpt-transcribe\r\n") +
                                    section(second, R"(name="response_format")", "\r\njson\r\n") +
                                    section(second, R"(name="language")", "\r\nde\r\n") +
                                    section(second, R"(name="prompt")", "\r\nok\r\n") + "--" + second +
                                    "--\r\n");
}

TEST_F(TranscriptionService, TheAnswerWithTheBestLogprobsIsKept) {
    // The means are -1.5, (-0.2 - 0.4) / 2 = -0.3 and -0.9; the highest one, that of the second
    // answer, wins.
    service_.script({TranscriptionPeer::candidate("first", std::vector{-1.5}),
                     TranscriptionPeer::candidate("second", std::vector{-0.2, -0.4}),
                     TranscriptionPeer::candidate("third", std::vector{-0.9})});
    auto transcriber = make("auto");
    EXPECT_EQ(transcriber->transcribe_chunks({chunk(0, "audio")}, {}), (std::vector<std::string>{"second"}));
}

TEST_F(TranscriptionService, OneSlowCandidateIsNoFailure) {
    // The second reply comes after 1500 ms against a limit of 500 ms and drops out. The other two
    // share two of three words and score the same, so the first is kept. All three requests are
    // still sent.
    service_.script({TranscriptionPeer::candidate("kept words here"),
                     {200, R"({"text":"late"})", 1500ms},
                     TranscriptionPeer::candidate("kept words there")});
    auto transcriber = make("auto", 500ms);
    EXPECT_EQ(transcriber->transcribe_chunks({chunk(0, "audio")}, {}),
              (std::vector<std::string>{"kept words here"}));
    EXPECT_EQ(service_.requests().size(), 3U);
}

TEST_F(TranscriptionService, ARejectedKeyFirstThenTimeoutsGiveTheRejection) {
    // All three candidates fail here, and the first error, not the last, becomes the result;
    // reporting a timeout instead would hide that the key was refused.
    service_.script({{401, R"({"error":{"type":"invalid_api_key"}})"},
                     {200, R"({"text":"late"})", 1500ms},
                     {200, R"({"text":"late"})", 1500ms}});
    auto transcriber = make("auto", 500ms);
    Progress progress;
    auto texts = transcriber->transcribe_chunks(
        {chunk(0, "audio"), chunk(1, "more")},
        [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
    EXPECT_EQ(texts, base::fail(Kind::ProviderAuth, "OpenAI rejected the API key (HTTP 401)"));
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(service_.requests().size(), 3U);  // the second chunk is never sent
}

TEST_F(TranscriptionService, FailedAnswersGiveTheirErrors) {
    struct Row {
        const char* name;
        TranscriptionPeer::Reply reply;
        base::AppError expected;
    };
    // The error text joins the HTTP status with the error type from the body; unknown is used when
    // the body has none, as with the HTML page. A success status with an unusable body counts as
    // malformed_response, including a 204 without content. The timeout and the 429 have kinds of
    // their own.
    const Row rows[] = {
        {"slow answer",
         {200, R"({"text":"late"})", 1500ms},
         base::AppError(Kind::Network, "OpenAI: network error (timeout)")},
        {"text is a number",
         {200, R"({"text":5})"},
         base::AppError(Kind::Transcription, "Transcription failed: 200/malformed_response")},
        {"empty 204",
         {204, ""},
         base::AppError(Kind::Transcription, "Transcription failed: 204/malformed_response")},
        {"not json",
         {200, "not json"},
         base::AppError(Kind::Transcription, "Transcription failed: 200/malformed_response")},
        {"server error",
         {500, R"({"error":{"type":"server_error"}})"},
         base::AppError(Kind::Transcription, "Transcription failed: 500/server_error")},
        {"gateway page",
         {502, "<html>bad gateway</html>"},
         base::AppError(Kind::Transcription, "Transcription failed: 502/unknown")},
        {"rate limit",
         {429, "{}"},
         base::AppError(Kind::RateLimited, "OpenAI rate limit reached; try Retry later")},
    };
    for (const Row& row : rows) {
        service_.script({row.reply});
        // One candidate only, so the scripted failure is the whole outcome and no other answer can
        // make up for it.
        auto transcriber = make("auto", 500ms, 1);
        EXPECT_EQ(transcriber->transcribe_chunks({chunk(0, "audio")}, {}), std::unexpected(row.expected))
            << row.name;
    }
}

TEST(TranscriptionTransport, FailuresWithoutAnAnswerNameOpenAi) {
    OpenAiTranscriptionConfig config = default_openai_transcription_config();
    config.candidates = 1;
    // No reply is scripted here: the connection itself fails, and the message gives only the
    // general transport reason after the service's name.
    config.base_url = "https://127.0.0.1:" + std::to_string(testing::closed_port());
    auto refused = make_openai_transcriber(config, {std::string(key), "auto"}, testing::direct_transport());
    EXPECT_EQ(refused->transcribe_chunks({chunk(0, "audio")}, {}),
              base::fail(Kind::Network, "OpenAI: network error (transport)"));

    // A proxy that cannot be reached: the transport's own sentence after the service's name.
    config.base_url = "https://transcription-test.invalid";
    auto proxied = make_openai_transcriber(config, {std::string(key), "auto"},
                                           net::make_transport_client(testing::unreachable_proxy_settings()));
    auto texts = proxied->transcribe_chunks({chunk(0, "audio")}, {});
    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error().kind(), Kind::Network);
    const std::string_view text = texts.error().text();
    EXPECT_TRUE(text.starts_with("OpenAI: ")) << text;
    // The transport's sentence takes the place of the general network error wording instead of
    // following it.
    EXPECT_EQ(text.find("network error"), std::string_view::npos) << text;
    EXPECT_NE(text.find("proxy"), std::string_view::npos) << text;
}

}  // namespace
}  // namespace quorvale::pipeline
