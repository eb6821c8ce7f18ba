#include "pipeline/transcription/transcriber.hpp"

#include <gtest/gtest.h>

namespace quorvale::pipeline {
namespace {

TEST(JoinChunkTexts, TrimsDropsBlankTextsAndJoinsWithABlankLine) {
    EXPECT_EQ(join_chunk_texts({" a ", "", "\n", "b"}), "a\n\nb");
    EXPECT_EQ(join_chunk_texts({"\u00A0first line\nsecond\u2003", "next"}), "first line\nsecond\n\nnext");
    EXPECT_EQ(join_chunk_texts({}), "");
    EXPECT_EQ(join_chunk_texts({" ", "\t\r\n"}), "");
}

class ScriptedTranscriber : public Transcriber {
public:
    explicit ScriptedTranscriber(std::vector<std::string> texts) : texts_(std::move(texts)) {}
    base::Result<std::vector<std::string>> transcribe_source(ChunkSource& chunks,
                                                             const ChunkProgress& progress) override {
        const std::size_t count = chunks.listing().size();
        for (std::size_t done = 1; done <= count; ++done) {
            progress(done, count);
        }
        return texts_;
    }
    std::optional<std::string> detected_language() const override { return std::nullopt; }

private:
    std::vector<std::string> texts_;
};

TEST(Transcriber, TranscribeJoinsTheChunkTexts) {
    ScriptedTranscriber transcriber({"one ", " ", "two"});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const auto text = transcriber.transcribe(std::vector<audio::AudioChunk>(3),
                                             [&](std::uint64_t done, std::uint64_t total) {
                                                 calls.emplace_back(done, total);
                                             });
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "one\n\ntwo");
    EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

}  // namespace
}  // namespace quorvale::pipeline
