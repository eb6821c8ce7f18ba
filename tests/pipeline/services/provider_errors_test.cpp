/*
 * Checks how failed answers of a service become errors fit to show, and how an address becomes a
 * short label. For HTTP answers the status decides first: 401, 403 and 429 have fixed messages,
 * and the other statuses tested go through a wrap function chosen by the caller, with a reason
 * taken from the body. Transport failures keep the service's name, and their own text only where
 * it comes from the proxy.
 */
#include "pipeline/services/provider_errors.hpp"

#include <gtest/gtest.h>

namespace quorvale::pipeline {
namespace {

using base::AppError;
using Kind = AppError::Kind;

// Fills in the wrap and the prefix a writer would use, so the cases below vary only the service,
// status, body and key.
AppError writer_error(ApiService service, std::uint16_t status, std::string_view body,
                      std::string_view key = "") {
    return provider_http_error(service, status, body, key, transform_failed_error, "Transform");
}

TEST(ProviderHttpError, KeyAndRateLimitAnswersNameTheServiceWhateverTheBody) {
    // The body names an error type, yet the message leaves it out. The wrap is passed over as
    // well: the kind is ProviderAuth and not Transform.
    EXPECT_EQ(writer_error(ApiService::Anthropic, 403, R"({"error":{"type":"permission_error"}})"),
              AppError(Kind::ProviderAuth, "Anthropic rejected the API key (HTTP 403)"));
    EXPECT_EQ(writer_error(ApiService::OpenAI, 401, "nothing"),
              AppError(Kind::ProviderAuth, "OpenAI rejected the API key (HTTP 401)"));
    EXPECT_EQ(writer_error(ApiService::OpenAI, 429, ""),
              AppError(Kind::RateLimited, "OpenAI rate limit reached; try Retry later"));
    EXPECT_EQ(writer_error(ApiService::Anthropic, 429, ""),
              AppError(Kind::RateLimited, "Anthropic rate limit reached; try Retry later"));
}

TEST(ProviderHttpError, OtherStatusesGiveTheErrorTypeAsReason) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string text;
    };
    // The reason is the string at error.type, so "boom" does not appear. Text that is not JSON, an
    // array, an error that is a plain string and a type that is a number all give "unknown". In
    // the last row the outer type "error" is ignored for the inner one.
    const Case cases[] = {
        {500, R"({"error":{"type":"server_error","message":"boom"}})", "Transform failed: 500/server_error"},
        {502, "<html>Bad gateway</html>", "Transform failed: 502/unknown"},
        {400, R"({"error":"bad"})", "Transform failed: 400/unknown"},
        {400, R"({"error":{"type":7}})", "Transform failed: 400/unknown"},
        {404, R"([1,2])", "Transform failed: 404/unknown"},
        {529, R"({"type":"error","error":{"type":"overloaded_error"}})",
         "Transform failed: 529/overloaded_error"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(writer_error(ApiService::OpenAI, test.status, test.body),
                  AppError(Kind::Transform, test.text))
            << test.body;
    }
}

TEST(ProviderHttpError, TheReasonIsRedactedAndCutByCharacters) {
    // This secret has no telling form and is masked because it is passed in as the key.
    EXPECT_EQ(writer_error(ApiService::OpenAI, 400, R"({"error":{"type":"bad key my-own-secret here"}})",
                           "my-own-secret"),
              AppError(Kind::Transform, "Transform failed: 400/bad key [redacted] here"));
    // No key is passed here, so the token has to be recognized by its "sk-" form.
    EXPECT_EQ(writer_error(ApiService::OpenAI, 400, R"({"error":{"type":"token sk-abcdefghijkl"}})"),
              AppError(Kind::Transform, "Transform failed: 400/token [redacted]"));
    // The letter takes two bytes in UTF-8, so 70 of them are 140 bytes. The cut must leave 64
    // letters, or 128 bytes; counting bytes instead would leave only 32.
    std::string long_type;
    for (int index = 0; index < 70; ++index) {
        long_type += "\u00e9";
    }
    const AppError cut =
        writer_error(ApiService::OpenAI, 500, R"({"error":{"type":")" + long_type + R"("}})");
    std::string expected = "Transform failed: 500/";
    for (int index = 0; index < 64; ++index) {
        expected += "\u00e9";
    }
    EXPECT_EQ(cut, AppError(Kind::Transform, expected));
}

TEST(ProviderHttpError, TheWrapChoosesTheError) {
    // The kind comes from the function and the first word from the prefix, so a transcriber can
    // share this code with the writers.
    const AppError error = provider_http_error(
        ApiService::OpenAI, 500, "", "",
        [](std::string message) { return AppError(Kind::Transcription, std::move(message)); },
        "Transcription");
    EXPECT_EQ(error, AppError(Kind::Transcription, "Transcription failed: 500/unknown"));
}

TEST(ProviderNetworkError, NamesTheServiceAndHidesTheClientText) {
    struct Case {
        ApiService service;
        net::TransportError error;
        const char* text;
    };
    // A timeout and a failed connection are reduced to a fixed word, which keeps the client's own
    // wording out of the message. The proxy's text is passed on as it stands.
    const Case cases[] = {
        {ApiService::OpenAI, net::TransportError::timeout(), "OpenAI: network error (timeout)"},
        {ApiService::Anthropic, net::TransportError::failed("Couldn't connect to server"),
         "Anthropic: network error (transport)"},
        {ApiService::Anthropic, net::TransportError::proxy("The proxy refused the connection."),
         "Anthropic: The proxy refused the connection."},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(provider_network_error(test.service, test.error), AppError(Kind::Network, test.text))
            << test.text;
    }
}

TEST(EndpointLabel, NamesHostAndPort) {
    struct Case {
        const char* url;
        const char* label;
    };
    const Case cases[] = {
        {"http://localhost:11434", "localhost:11434"},
        {"http://127.0.0.1:8080/api", "127.0.0.1:8080"},
        {"https://ollama.example.com", "ollama.example.com:443"},
        {"https://ollama.example.com/", "ollama.example.com:443"},
        {"http://ollama.example.com", "ollama.example.com:80"},
        {"HTTPS://ollama.example.com", "ollama.example.com:80"},
        {"http://[::1]:11434", "[::1]:11434"},
        {"not a url", "the server"},
        {"", "the server"},
        {"/api/chat", "the server"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(endpoint_label(test.url), test.label) << test.url;
    }
}

}  // namespace
}  // namespace quorvale::pipeline
