#include "storage/settings_ollama.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvale::storage {
namespace {

TEST(ValidateOllamaUrl, AcceptsAndNormalises) {
    const std::pair<std::string, std::string> cases[] = {
        {"  http://localhost:11434/ ", "http://localhost:11434"},
        {"http://localhost:11434///", "http://localhost:11434"},
        {"https://GPU.Example.COM/ollama/v1", "https://GPU.Example.COM/ollama/v1"},
        {"http://[::1]:11434/base/", "http://[::1]:11434/base"},
        {"http://10.0.0.5", "http://10.0.0.5"},
    };
    for (const auto& [text, expected] : cases) {
        auto url = validate_ollama_url(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(*url, expected);
    }
}

TEST(ValidateOllamaUrl, Refuses) {
    const std::string cases[] = {
        "",
        "   ",
        "http://h/" + std::string(2049 - 9, 'a'),
        "http://localhost:11434/api?x=1",
        "http://localhost:11434/#top",
        "ftp://localhost:11434",
        "localhost:11434",
        "http://user@localhost:11434",
        "http://user:secret@localhost:11434",
        "http://",
        "http:///path",
        "http://local host:11434",
    };
    for (const std::string& text : cases) {
        auto url = validate_ollama_url(text);
        ASSERT_FALSE(url.has_value()) << text;
        EXPECT_EQ(url.error().code(), "invalid_ollama_url");
    }
}

TEST(ValidateOllamaUrl, LengthLimitIsOnTheTrimmedText) {
    const std::string longest = "http://h/" + std::string(2048 - 9, 'a');
    EXPECT_TRUE(validate_ollama_url(" " + longest + " ").has_value());
}

TEST(ValidateOllamaModel, AcceptsTrimmedNames) {
    EXPECT_EQ(validate_ollama_model("  llama3.2 ").value_or(""), "llama3.2");
    EXPECT_EQ(validate_ollama_model("hf.co/Org-1/model_x:Q4.K").value_or(""), "hf.co/Org-1/model_x:Q4.K");
    EXPECT_TRUE(validate_ollama_model(std::string(128, 'm')).has_value());
}

TEST(ValidateOllamaModel, Refuses) {
    for (const std::string& text : {std::string(), std::string("llama 3"), std::string(129, 'm'),
                                    std::string("llama\u00e9"), std::string("model@latest")}) {
        auto model = validate_ollama_model(text);
        ASSERT_FALSE(model.has_value()) << text;
        EXPECT_EQ(model.error().code(), "invalid_ollama_model");
    }
}

}  // namespace
}  // namespace quorvale::storage
