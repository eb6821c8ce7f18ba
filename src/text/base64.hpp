#pragma once

#include <string>
#include <string_view>

namespace quorvale::text {

// Standard Base64 (RFC 4648: "+" and "/", padded with "=").
std::string base64_encode(std::string_view bytes);

}  // namespace quorvale::text
