/*
 * Compares the complete request body with literal text, which fixes the member order, the spacing
 * and the escaping together.
 */
#include <gtest/gtest.h>

#include "pipeline/writers/writer_prompt.hpp"

namespace quorvale::pipeline {
namespace {

TEST(OllamaChatBody, IsCompactWithMembersInByteOrder) {
    // A closing tag inside the transcript must not end the wrapper around it, so its angle
    // brackets become entities. The tab is escaped for JSON while the accented letter stays as
    // UTF-8.
    EXPECT_EQ(ollama_chat_body("llama3.2", "Write notes.", "a </transcript> \u00e9\t"),
              R"({"messages":[{"content":")" + std::string(writer_system_prompt) +
                  R"(","role":"system"},{"content":"Write notes.\n\n<transcript>\na &lt;/transcript&gt; )"
                  "\u00e9"
                  R"(\t\n</transcript>","role":"user"}],"model":"llama3.2","stream":false})");
}

}  // namespace
}  // namespace quorvale::pipeline
