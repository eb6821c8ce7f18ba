/*
 * These tests pin down how secrets are taken out of log text. The first group feeds single strings
 * to redact_key_tokens, where a token is the prefix "sk-" followed by at least eight letters,
 * digits, hyphens or underscores. The next group adds a list of known values, which redact_message
 * replaces as well. The last group drives Redactor through a sink, checking the line format,
 * concurrent callers and a sink that throws.
 */
#include "base/redaction.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/memory_log_sink.hpp"

namespace quorvale::base {
namespace {

struct TokenCase {
    std::string_view text;
    std::string_view expected;
    friend std::ostream& operator<<(std::ostream& out, const TokenCase& c) {
        return out << '"' << c.text << '"';
    }
};

class KeyTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(KeyTokens, AreReplacedOnlyWhenLongEnough) {
    EXPECT_EQ(redact_key_tokens(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTokens,
    ::testing::Values(TokenCase{"key sk-abc here", "key sk-abc here"},
                      TokenCase{"sk-abcdefg", "sk-abcdefg"},   // seven: too short
                      TokenCase{"sk-abcdefgh", "[redacted]"},  // eight
                      TokenCase{"bad key sk-abcdefgh12!", "bad key [redacted]!"},
                      TokenCase{"sk-proj-ab_cd-ef_gh end", "[redacted] end"},  // - and _ belong to the run
                      TokenCase{"task-abcdefgh", "ta[redacted]"},              // a word ending in the prefix
                      TokenCase{"sk-sk-abcdefgh", "[redacted]"},               // one token, not two
                      TokenCase{"sk-abc sk-abcdefghij", "sk-abc [redacted]"},
                      TokenCase{"sk-ab sk-12345678", "sk-ab [redacted]"},
                      TokenCase{"ends with sk-", "ends with sk-"},
                      TokenCase{"sk-abcdefg\xC3\xA9xyz", "sk-abcdefg\xC3\xA9xyz"},  // é ends the run
                      TokenCase{"SK-abcdefghijk", "SK-abcdefghijk"},  // the prefix is lower case only
                      TokenCase{"a sk-abcdefgh b sk-ijklmnop", "a [redacted] b [redacted]"},
                      TokenCase{"", ""}));

// The empty entry beside "hunter2" must be skipped, not matched at every position. Nine characters
// follow the prefix in the key, enough for the token rule to replace it although it is not in the
// list.
TEST(RedactMessage, ReplacesStoredValuesThenTokens) {
    const std::vector<std::string> secrets = {"hunter2", ""};
    EXPECT_EQ(redact_message("pass hunter2, again hunter2; key sk-abcdefgh1", secrets),
              "pass [redacted], again [redacted]; key [redacted]");
}

TEST(RedactMessage, OrderOfValuesDecidesOverlaps) {
    // The shorter value first: the longer occurrence keeps its tail.
    EXPECT_EQ(redact_message("x abc123 y", {"abc", "abc123"}), "x [redacted]123 y");
    // With the longer value first, "abc123" is gone before "abc" is tried, so no tail is left.
    EXPECT_EQ(redact_message("x abc123 y", {"abc123", "abc"}), "x [redacted] y");
}

TEST(RedactMessage, EmptyValueChangesNothing) {
    EXPECT_EQ(redact_message("plain text", {""}), "plain text");
    EXPECT_EQ(redact_message("plain text", std::span<const std::string>{}), "plain text");
}

TEST(RedactMessage, ValueWithoutTokenShapeIsStillReplaced) {
    EXPECT_EQ(redact_message("token=Zq9!x%", {"Zq9!x%"}), "token=[redacted]");
}

TEST(Redactor, WritesOneFilteredLinePerMessage) {
    auto state = std::make_shared<testing::MemoryLogSink::State>();
    Redactor log(std::make_unique<testing::MemoryLogSink>(state));
    log.redact("x");
    log.redact("failed with sk-abcdefgh1234");
    // Two writes for two messages show that the text and its newline reach the sink in one call.
    // The state is shared, so the test can read it while the logger owns the sink.
    EXPECT_EQ(state->text, "x\nfailed with [redacted]\n");
    EXPECT_EQ(state->writes, 2);
}

TEST(Redactor, LinesFromManyThreadsNeverInterleave) {
    auto state = std::make_shared<testing::MemoryLogSink::State>();
    Redactor log(std::make_unique<testing::MemoryLogSink>(state));
    const std::string line_a(200, 'a');
    const std::string line_b(200, 'b');
    {
        // The jthreads join when this block closes, so the text below is read only after the last
        // write.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop changes it while the threads run.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    log.redact(t % 2 == 0 ? line_a : line_b);
                }
            });
        }
    }
    std::size_t lines = 0;
    std::size_t from = 0;
    for (std::size_t end = state->text.find('\n'); end != std::string::npos;
         from = end + 1, end = state->text.find('\n', from)) {
        const std::string_view line(state->text.data() + from, end - from);
        EXPECT_TRUE(line == line_a || line == line_b);
        ++lines;
    }
    // Four threads with 200 messages each give 800 lines; a lost or split line would change the
    // count or fail the comparison above.
    EXPECT_EQ(lines, 800u);
}

class ThrowingSink final : public LogSink {
public:
    void write(std::string_view) override { throw std::runtime_error("sink failed"); }
};

TEST(Redactor, FailingSinkIsIgnoredAndLockStaysUsable) {
    Redactor log(std::make_unique<ThrowingSink>());
    log.redact("first");
    log.redact("second");  // would deadlock if the first call had left the mutex locked
    SUCCEED();
}

}  // namespace
}  // namespace quorvale::base
