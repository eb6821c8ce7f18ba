/*
 * Checks that the program's own providers turn each choice into the matching transcriber or
 * writer, by casting the result to its concrete type and reading the configuration it was given.
 */
#include "pipeline/run/service_providers.hpp"

#include <gtest/gtest.h>

#include "pipeline/writers/claude_code_writer.hpp"
#include "pipeline/writers/local_writer.hpp"
#include "pipeline/writers/ollama_writer.hpp"
#include "support/service_answers.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;

TEST(ServiceProviders, MakeTheTranscriberOfTheChoice) {
    auto providers = make_service_providers(testing::direct_proxy_settings(), base::Redactor::on_stderr());
    auto openai = providers->make_transcriber(OpenAiTranscriberChoice{"key", "fr"});
    ASSERT_TRUE(openai.has_value());
    // The cast gives null for another type, so the assertion after it must pass before the
    // configuration is read.
    auto* cloud = dynamic_cast<OpenAiTranscriber*>(openai->get());
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->config().base_url, "https://api.openai.com");
    EXPECT_EQ(cloud->config().api_key, "key");
    EXPECT_EQ(cloud->config().language, "fr");
    // The choice brings only the key and the language; this number and the base address are filled
    // in by the providers.
    EXPECT_EQ(cloud->config().candidates, 3U);

    testing::TempDir dir;
    auto local = providers->make_transcriber(WhisperTranscriberChoice{dir.path(), "auto", std::nullopt});
    // The refusal comes from make_transcriber itself, before any audio is involved.
    ASSERT_FALSE(local.has_value());
    // A folder is no model; a build without whisper.cpp has no local engine at all.
    EXPECT_EQ(local.error().kind(),
              whisper_available() ? Kind::WhisperModelInvalid : Kind::WhisperUnavailable);
}

// The program's providers hold every service a writer needs, so each form can run.
TEST(ServiceProviders, MakeEveryWriterWithItsServices) {
    auto providers = make_service_providers(testing::direct_proxy_settings(), base::Redactor::on_stderr());
    auto ollama = providers->make_writer(OllamaWriterChoice{"http://127.0.0.1:11434", "llama3.2"});
    ASSERT_NE(dynamic_cast<OllamaWriter*>(ollama.get()), nullptr);
    EXPECT_NE(dynamic_cast<OllamaWriter&>(*ollama).config().transport, nullptr);
    // The temporary writer lives until the end of the whole statement, so the pointer is still
    // valid while it is compared.
    EXPECT_NE(dynamic_cast<ClaudeCodeWriter*>(providers->make_writer(ClaudeCodeWriterChoice{}).get()),
              nullptr);
    auto local = providers->make_writer(LocalWriterChoice{"/opt/llama-server", "/models/writer/model.gguf"});
    // Guards the reference casts below, which would throw on another type.
    ASSERT_NE(dynamic_cast<LocalWriter*>(local.get()), nullptr);
    EXPECT_NE(dynamic_cast<LocalWriter&>(*local).config().transport, nullptr);
    // This writer has to be given two services, a transport and a spawner.
    EXPECT_NE(dynamic_cast<LocalWriter&>(*local).config().spawner, nullptr);
}

}  // namespace
}  // namespace quorvale::pipeline
