/*
 * Pins down the pure helpers behind a chat with a local model server, comparing exact strings,
 * numbers and errors without starting a server. The tests follow the path of one request: the
 * server's command line and thread count, the token limit and JSON body sent, then the reading of
 * the status and body that come back. No state is shared between the tests, so they can run in any
 * order.
 */
#include "pipeline/writers/local_chat.hpp"

#include <gtest/gtest.h>

#include "pipeline/writers/writer_prompt.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;

TEST(LocalServerArguments, AreTheTwentyOneInOrder) {
    // The vector comparison covers order and count as well as text, so each flag must stay
    // directly before its value. The context size 32768 and the thread count 3 come from the
    // call's last two arguments.
    const std::vector<std::string> expected{"-m",
                                            "/models/writer/model.gguf",
                                            "--host",
                                            "127.0.0.1",
                                            "--port",
                                            "0",
                                            "--api-key-file",
                                            "/models/writer/.writer-key-7-1",
                                            "-c",
                                            "32768",
                                            "-ngl",
                                            "99",
                                            "-fa",
                                            "auto",
                                            "--reasoning",
                                            "off",
                                            "-np",
                                            "1",
                                            "--no-webui",
                                            "-t",
                                            "3"};
    EXPECT_EQ(local_server_arguments("/models/writer/model.gguf", "/models/writer/.writer-key-7-1", 32768, 3),
              expected);
}

TEST(LocalServerThreads, AQuarterOfTheHardwareThreadsBetweenOneAndFour) {
    // Division rounds down before the bounds apply: 7 gives 1, 12 gives 3, and 128 would give 32
    // but is held at 4. Zero matters because std::thread::hardware_concurrency may return it when
    // the count is unknown.
    const std::pair<unsigned, std::uint32_t> cases[] = {{0, 1}, {1, 1},  {2, 1},  {7, 1},
                                                        {8, 2}, {12, 3}, {16, 4}, {128, 4}};
    for (const auto& [hardware, threads] : cases) {
        EXPECT_EQ(local_server_threads(hardware), threads) << hardware;
    }
}

TEST(LocalMaxTokens, GrowsWithTheTranscriptWithinItsBounds) {
    EXPECT_EQ(local_max_tokens(""), 2048u);
    EXPECT_EQ(local_max_tokens(std::string(4000, 'a')), 2048u);
    // Between the bounds the results fit one token per eight characters: 20000 / 8 = 2500. The
    // 4000 characters above would give only 500 and are raised to 2048.
    EXPECT_EQ(local_max_tokens(std::string(20000, 'a')), 2500u);
    // 20007 / 8 is 2500.875, so the fraction is dropped.
    EXPECT_EQ(local_max_tokens(std::string(20007, 'a')), 2500u);
    // 12500 by the same division, held at the upper bound.
    EXPECT_EQ(local_max_tokens(std::string(100000, 'a')), 6144u);
    // Characters, not bytes: 20000 two-byte letters are still 20000 characters.
    std::string accented;
    for (int index = 0; index < 20000; ++index) {
        accented += "\u00e9";
    }
    // Counting the 40000 bytes would give 5000, which is still under the upper bound and so would
    // show here.
    EXPECT_EQ(local_max_tokens(accented), 2500u);
}

TEST(LocalChatBody, IsCompactWithMembersInByteOrder) {
    const std::string user = escape_transcript("Summarise.", "Hi \"there\"\n");
    // The system prompt is spliced in unchanged, so its text must appear in the body byte for
    // byte. In the raw strings a backslash and the letter after it are two characters, as in the
    // JSON itself.
    const std::string messages =
        R"([{"content":")" + std::string(writer_system_prompt) +
        R"(","role":"system"},{"content":"Summarise.\n\n<transcript>\nHi \"there\"\n\n</transcript>","role":"user"}])";
    // The float 0.3f has no exact binary form; widened to double it prints as 0.30000001192092896.
    EXPECT_EQ(
        local_chat_body(user, 2048, 0.3f, false),
        R"({"cache_prompt":false,"chat_template_kwargs":{"enable_thinking":false},"max_tokens":2048,"messages":)" +
            messages + R"(,"temperature":0.30000001192092896})");
    // The last argument adds the four dry_ members, which sort between chat_template_kwargs and
    // max_tokens.
    EXPECT_EQ(
        local_chat_body(user, 2500, 0.3f, true),
        R"({"cache_prompt":false,"chat_template_kwargs":{"enable_thinking":false},"dry_allowed_length":2,"dry_base":1.75,"dry_multiplier":0.8,"dry_penalty_last_n":4096,"max_tokens":2500,"messages":)" +
            messages + R"(,"temperature":0.30000001192092896})");
}

TEST(ReadLocalChatAnswer, TakesTheFirstChoice) {
    // The surrounding whitespace of the text is kept, and the second choice is ignored.
    const auto stopped = read_local_chat_answer(
        200,
        R"({"choices":[{"finish_reason":"stop","message":{"content":"\n# Doc \n"}},{"message":{"content":"x"}}]})");
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->text, "\n# Doc \n");
    EXPECT_FALSE(stopped->cut_off);

    // Status 201 is accepted like 200, and the finish reason "length" is what marks the answer as
    // cut off.
    const auto cut =
        read_local_chat_answer(201, R"({"choices":[{"finish_reason":"length","message":{"content":"t"}}]})");
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->cut_off);
}

TEST(ReadLocalChatAnswer, FailuresCarryTheirTexts) {
    const std::string too_long =
        "the transcript is too long for this computer's writer; choose another writer in Settings";
    struct Case {
        std::uint16_t status;
        const char* body;
        std::string text;
    };
    // For error statuses, "context" or "exceeded" in the JSON's error.message, in either case,
    // selects the long-transcript text; the same word in a non-JSON body or in a plain string
    // error leaves just the status. For status 200, unusable choices are malformed, while blank,
    // absent or non-string content is empty.
    const Case cases[] = {
        {400, R"({"error":{"message":"the request exceeds the available context size"}})", too_long},
        {500, R"({"error":{"message":"Context Size Exceeded"}})", too_long},
        {400, R"({"error":{"message":"EXCEEDED"}})", too_long},
        {401, R"({"error":{"message":"Invalid API Key"}})", "HTTP 401"},
        {500, "not json, about the context", "HTTP 500"},
        {503, R"({"error":"context"})", "HTTP 503"},
        {200, "not json", "malformed answer"},
        {200, R"({"choices":[]})", "malformed answer"},
        {200, R"({"choices":{}})", "malformed answer"},
        {200, R"({"choices":[{"finish_reason":"stop","message":{"content":" \n\t"}}]})", "empty answer"},
        {200, R"({"choices":[{"finish_reason":"length"}]})", "empty answer"},
        {200, R"({"choices":[{"message":{"content":7}}]})", "empty answer"},
    };
    for (const Case& test : cases) {
        const auto answer = read_local_chat_answer(test.status, test.body);
        // Stops before error() is read from a result that holds a value.
        ASSERT_FALSE(answer.has_value()) << test.body;
        EXPECT_EQ(answer.error(), base::AppError(Kind::WriterFailed, test.text)) << test.body;
    }
}

}  // namespace
}  // namespace quorvale::pipeline
