#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::storage {

// The key with white space trimmed when it has 8 to 512 bytes and no white space or control character
// inside; else AppError::InvalidApiKey.
base::Result<std::string> validate_api_key(std::string_view key);

}  // namespace quorvale::storage
