#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::storage {

// The Ollama server's base address as stored: trimmed, an absolute http or https address with a host and no
// user information, query or fragment, with every trailing "/" removed. Otherwise AppError::InvalidOllamaUrl.
base::Result<std::string> validate_ollama_url(std::string_view text);

// The model name as stored: trimmed, 1 to 128 bytes of ASCII letters, digits and "-./:_". Otherwise
// AppError::InvalidOllamaModel.
base::Result<std::string> validate_ollama_model(std::string_view text);

}  // namespace quorvale::storage
