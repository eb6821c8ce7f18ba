#pragma once

#include <filesystem>
#include <optional>

namespace quorvale::testing {

// The local writer's model server that this build makes; none in a build without llama.cpp.
std::optional<std::filesystem::path> llama_server();

// Writes a tiny GGUF model that the server loads at once and that writes garbage text
// (tests/support/make_llama_model.py); false, with the reason on standard error, when it could not.
bool make_writer_test_model(const std::filesystem::path& out);

}  // namespace quorvale::testing
