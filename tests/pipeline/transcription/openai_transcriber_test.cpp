#include "pipeline/transcription/openai_transcriber.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "pipeline/transcription/multipart.hpp"
#include "support/multipart_parser.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;
using namespace std::chrono_literals;
using testing::ParsedPart;
using Sent = std::expected<net::HttpResponse, net::TransportError>;
using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

Sent answer(std::uint16_t status, std::string body) {
    return net::HttpResponse{status, std::move(body)};
}
Sent text_answer(const std::string& text) {
    return answer(200, nlohmann::json{{"text", text}}.dump());
}
Sent failure(net::TransportError error) {
    return std::unexpected(std::move(error));
}

// Answers from a queue and keeps every request with its parsed parts.
class ScriptedTransport : public net::HttpTransport {
public:
    std::expected<net::HttpResponse, net::TransportError> send(const net::HttpRequest& request) override {
        requests.push_back(request);
        const auto boundary = testing::multipart_boundary_of(request.headers.at(1).second);
        parts.push_back(
            boundary ? testing::parse_multipart(request.body, *boundary).value_or(std::vector<ParsedPart>{})
                     : std::vector<ParsedPart>{});
        if (answers.empty()) {
            return text_answer("unscripted");
        }
        Sent next = std::move(answers.front());
        answers.pop_front();
        return next;
    }

    std::optional<std::string> part(std::size_t request, std::string_view name) const {
        for (const ParsedPart& part : parts.at(request)) {
            if (part.name == name) {
                return part.value;
            }
        }
        return std::nullopt;
    }

    std::deque<Sent> answers;
    std::vector<net::HttpRequest> requests;
    std::vector<std::vector<ParsedPart>> parts;
};

audio::AudioChunk chunk(std::uint64_t index, std::string bytes = "m4a bytes") {
    return {audio::ChunkBytes(bytes.begin(), bytes.end()), index, 0, 1000};
}

class OpenAiTranscription : public ::testing::Test {
protected:
    std::unique_ptr<Transcriber> make(std::string language = "auto", std::uint32_t candidates = 3) {
        OpenAiTranscriptionConfig config = default_openai_transcription_config();
        config.candidates = candidates;
        return make_openai_transcriber(config, {"sk-test-key-0123456789", std::move(language)}, transport_);
    }

    base::Result<std::vector<std::string>> run(Transcriber& transcriber,
                                              const std::vector<audio::AudioChunk>& chunks) {
        return transcriber.transcribe_chunks(
            chunks, [this](std::uint64_t done, std::uint64_t total) { progress_.emplace_back(done, total); });
    }

    std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
    Progress progress_;
};

TEST_F(OpenAiTranscription, MakeCopiesTheDefaultsAndDropsAuto) {
    OpenAiTranscriptionConfig config = default_openai_transcription_config();
    EXPECT_EQ(config.base_url, "https://api.openai.com");
    EXPECT_EQ(config.model, "gpt-transcribe");
    EXPECT_EQ(config.timeout, 300s);
    EXPECT_EQ(config.candidates, 3U);
    auto made = make_openai_transcriber(config, {"key", "auto"}, transport_);
    const auto& auto_config = dynamic_cast<OpenAiTranscriber&>(*made).config();
    EXPECT_EQ(auto_config.language, std::nullopt);
    EXPECT_EQ(auto_config.api_key, "key");
    EXPECT_EQ(made->detected_language(), std::nullopt);
    for (const char* language : {"de", "AUTO", "Auto"}) {
        made = make_openai_transcriber(config, {"key", language}, transport_);
        EXPECT_EQ(dynamic_cast<OpenAiTranscriber&>(*made).config().language, language);
    }
}

TEST_F(OpenAiTranscription, EachChunkAsksForThreeCandidatesInSequence) {
    transport_->answers = {text_answer("one"), text_answer("one"), text_answer("uno"),
                           text_answer("two"), text_answer("two"), text_answer("two")};
    auto transcriber = make("de");
    auto texts = run(*transcriber, {chunk(12), chunk(13)});
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(progress_, (Progress{{1, 2}, {2, 2}}));
    ASSERT_EQ(transport_->requests.size(), 6U);
    const net::HttpRequest& first = transport_->requests[0];
    EXPECT_EQ(first.method, net::HttpMethod::Post);
    EXPECT_EQ(first.url, "https://api.openai.com/v1/audio/transcriptions");
    EXPECT_EQ(first.timeout, 300s);
    ASSERT_EQ(first.headers.size(), 2U);
    EXPECT_EQ(first.headers[0],
              (std::pair<std::string, std::string>{"Authorization", "Bearer sk-test-key-0123456789"}));
    EXPECT_TRUE(first.headers[1].second.starts_with("multipart/form-data; boundary=quorvale-"));
    EXPECT_EQ(transport_->parts[0],
              (std::vector<ParsedPart>{{"file", "chunk-012.m4a", "audio/mp4", "m4a bytes"},
                                       {"model", std::nullopt, std::nullopt, "gpt-transcribe"},
                                       {"response_format", std::nullopt, std::nullopt, "json"},
                                       {"language", std::nullopt, std::nullopt, "de"}}));
    EXPECT_EQ(transport_->part(3, "prompt"), "one");
    EXPECT_EQ(transport_->part(3, "file"), "m4a bytes");
    // A fresh boundary for every request.
    EXPECT_NE(transport_->requests[0].headers[1], transport_->requests[1].headers[1]);
}

TEST_F(OpenAiTranscription, NoChunksMeansNoRequest) {
    auto transcriber = make();
    auto texts = run(*transcriber, {});
    ASSERT_TRUE(texts.has_value());
    EXPECT_TRUE(texts->empty());
    EXPECT_EQ(transcriber->transcribe({}, {}), "");
    EXPECT_TRUE(transport_->requests.empty());
    EXPECT_TRUE(progress_.empty());
}

TEST_F(OpenAiTranscription, AutoSendsNoLanguagePart) {
    auto transcriber = make("auto", 1);
    ASSERT_TRUE(run(*transcriber, {chunk(0)}).has_value());
    EXPECT_EQ(transport_->part(0, "language"), std::nullopt);
    EXPECT_EQ(transport_->parts[0].size(), 3U);
}

TEST_F(OpenAiTranscription, ThePromptIsTheEndOfTheTextChosenJustBefore) {
    const std::string long_text = "start " + std::string(250, 'x') + " \u00e9nd ";
    transport_->answers = {text_answer(long_text), text_answer("  \n"), text_answer(" second "),
                           text_answer("third")};
    auto transcriber = make("auto", 1);
    auto texts = run(*transcriber, {chunk(0), chunk(1), chunk(2), chunk(3)});
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(transport_->part(0, "prompt"), std::nullopt);  // the first chunk never has one
    const std::string expected_prompt = std::string(195, 'x') + " \u00e9nd ";  // 200 characters, untrimmed
    EXPECT_EQ(transport_->part(1, "prompt"), expected_prompt);
    EXPECT_EQ(transport_->part(2, "prompt"), std::nullopt);  // the blank text before gives none
    EXPECT_EQ(transport_->part(3, "prompt"), " second ");    // never the text before the blank one
    EXPECT_EQ(transcriber->transcribe({}, {}), "");
}

TEST_F(OpenAiTranscription, OneFailedCandidateIsNoFailure) {
    transport_->answers = {text_answer("kept words here"), failure(net::TransportError::timeout()),
                           text_answer("kept words there")};
    auto transcriber = make();
    auto texts = run(*transcriber, {chunk(0)});
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, (std::vector<std::string>{"kept words here"}));
    EXPECT_EQ(progress_, (Progress{{1, 1}}));
}

TEST_F(OpenAiTranscription, TheBestCandidateIsKept) {
    transport_->answers = {answer(200, R"({"text":"low","logprobs":[{"logprob":-2.0}]})"),
                           answer(200, R"({"text":"high","logprobs":[{"logprob":-0.1},{"logprob":-0.3}]})"),
                           answer(200, R"({"text":"mid","logprobs":[{"logprob":-1}]})")};
    auto transcriber = make();
    EXPECT_EQ(run(*transcriber, {chunk(0)}), (std::vector<std::string>{"high"}));
}

TEST_F(OpenAiTranscription, AllCandidatesFailingGiveTheFirstFailure) {
    transport_->answers = {answer(401, R"({"error":{"type":"invalid_api_key"}})"),
                           failure(net::TransportError::timeout()), failure(net::TransportError::timeout())};
    auto transcriber = make();
    auto texts = run(*transcriber, {chunk(0)});
    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error(), base::AppError(Kind::ProviderAuth, "OpenAI rejected the API key (HTTP 401)"));
    EXPECT_TRUE(progress_.empty());
}

TEST_F(OpenAiTranscription, ZeroCandidatesBehaveAsOne) {
    auto transcriber = make("auto", 0);
    ASSERT_TRUE(run(*transcriber, {chunk(0), chunk(1)}).has_value());
    EXPECT_EQ(transport_->requests.size(), 2U);
}

TEST_F(OpenAiTranscription, TheFirstFailingChunkEndsTheCall) {
    transport_->answers = {text_answer("first"), failure(net::TransportError::failed("connection refused"))};
    auto transcriber = make("auto", 1);
    auto texts = run(*transcriber, {chunk(0), chunk(1), chunk(2)});
    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error(), base::AppError(Kind::Network, "OpenAI: network error (transport)"));
    EXPECT_EQ(progress_, (Progress{{1, 3}}));
    EXPECT_EQ(transport_->requests.size(), 2U);
}

struct FailureCase {
    const char* name;
    Sent answer;
    base::AppError expected;

    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class OpenAiTranscriptionFailure : public OpenAiTranscription,
                                   public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpenAiTranscriptionFailure, GivesTheTableError) {
    transport_->answers = {GetParam().answer};
    auto transcriber = make("auto", 1);
    auto texts = run(*transcriber, {chunk(0)});
    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenAiTranscriptionFailure,
    ::testing::Values(
        FailureCase{"timeout", failure(net::TransportError::timeout()),
                    base::AppError(Kind::Network, "OpenAI: network error (timeout)")},
        FailureCase{"transport", failure(net::TransportError::failed("TLS handshake failed")),
                    base::AppError(Kind::Network, "OpenAI: network error (transport)")},
        FailureCase{
            "proxy", failure(net::TransportError::proxy("The proxy proxy.test:8080 refused the connection")),
            base::AppError(Kind::Network, "OpenAI: The proxy proxy.test:8080 refused the connection")},
        FailureCase{"forbidden", answer(403, "{}"),
                    base::AppError(Kind::ProviderAuth, "OpenAI rejected the API key (HTTP 403)")},
        FailureCase{"rate_limited", answer(429, "{}"),
                    base::AppError(Kind::RateLimited, "OpenAI rate limit reached; try Retry later")},
        FailureCase{"server_error", answer(500, R"({"error":{"type":"server_error"}})"),
                    base::AppError(Kind::Transcription, "Transcription failed: 500/server_error")},
        FailureCase{"key_in_reason", answer(400, R"({"error":{"type":"bad sk-test-key-0123456789"}})"),
                    base::AppError(Kind::Transcription, "Transcription failed: 400/bad [redacted]")},
        FailureCase{"redirect", answer(302, "moved"),
                    base::AppError(Kind::Transcription, "Transcription failed: 302/unknown")},
        FailureCase{"not_json", answer(200, "<html>"),
                    base::AppError(Kind::Transcription, "Transcription failed: 200/malformed_response")},
        FailureCase{"text_number", answer(200, R"({"text":5})"),
                    base::AppError(Kind::Transcription, "Transcription failed: 200/malformed_response")},
        FailureCase{"no_text", answer(200, R"({"logprobs":[]})"),
                    base::AppError(Kind::Transcription, "Transcription failed: 200/malformed_response")},
        FailureCase{"empty_204", answer(204, ""),
                    base::AppError(Kind::Transcription, "Transcription failed: 204/malformed_response")}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(TranscriptionAnswer, ReadsTextAndTheLogprobNumbers) {
    auto empty = parse_transcription_answer(200, R"({"text":"","logprobs":[]})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, (TranscriptionCandidate{"", std::nullopt}));

    auto mixed = parse_transcription_answer(
        200,
        R"({"logprobs":[{"logprob":-1},{"logprob":"x"},3,{"token":"a"},{"logprob":-0.25}],"text":" Hi ","x":1})");
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(*mixed, (TranscriptionCandidate{" Hi ", std::vector<double>{-1.0, -0.25}}));

    auto not_array = parse_transcription_answer(201, R"({"text":"a","logprobs":{"logprob":-1}})");
    ASSERT_TRUE(not_array.has_value());
    EXPECT_EQ(not_array->logprobs, std::nullopt);

    EXPECT_EQ(parse_transcription_answer(200, R"(["text"])").error().text(),
              "Transcription failed: 200/malformed_response");
}

TEST(ChunkFileName, PadsTheIndexToThreeDigits) {
    EXPECT_EQ(chunk_file_name(0), "chunk-000.m4a");
    EXPECT_EQ(chunk_file_name(7), "chunk-007.m4a");
    EXPECT_EQ(chunk_file_name(12), "chunk-012.m4a");
    EXPECT_EQ(chunk_file_name(1234), "chunk-1234.m4a");
}

TEST(MultipartBoundary, MixesTheClockAndTheCounter) {
    EXPECT_EQ(multipart_boundary(0, 0), "quorvale-00000000000000000000000000000000");
    const unsigned __int128 nanos = (static_cast<unsigned __int128>(1) << 64) | 5;
    EXPECT_EQ(multipart_boundary(nanos, 1), "quorvale-00000000000000049e3779b97f4a7c10");
    EXPECT_EQ(multipart_boundary(3, 2),
              "quorvale-0000000000000003"
              "3c6ef372fe94f829");
    const std::string first = multipart_boundary();
    const std::string second = multipart_boundary();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), 9U + 32U);
}

TEST(MultipartBody, LaysOutThePartsByteForByte) {
    const auto body = multipart_body({{"file", std::string("a\0b", 3), "chunk-001.m4a", "audio/mp4"},
                                      {"model", "gpt-transcribe", std::nullopt, std::nullopt}},
                                     "B");
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body,
              std::string("--B\r\n"
                          "Content-Disposition: form-data; name=\"file\"; filename=\"chunk-001.m4a\"\r\n"
                          "Content-Type: audio/mp4\r\n"
                          "\r\n"
                          "a\0b\r\n"
                          "--B\r\n"
                          "Content-Disposition: form-data; name=\"model\"\r\n"
                          "\r\n"
                          "gpt-transcribe\r\n"
                          "--B--\r\n",
                          184));
    EXPECT_EQ(
        multipart_body({{"prompt", "text with quorvale-x inside", std::nullopt, std::nullopt}}, "quorvale-x"),
        std::nullopt);
}

}  // namespace
}  // namespace quorvale::pipeline
