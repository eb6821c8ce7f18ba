#pragma once

#include <string_view>

// The hosts of the services the program reaches; values of the build.
namespace quorvale::net::service_hosts {

inline constexpr std::string_view openai_api = "api.openai.com";
inline constexpr std::string_view anthropic_api = "api.anthropic.com";

}  // namespace quorvale::net::service_hosts
