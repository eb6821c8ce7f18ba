#pragma once

#include <string_view>

namespace quorvale::base {

// An API-key slot of the key store, in declaration order.
enum class Provider { openai, anthropic, openai_writing };

std::string_view provider_name(Provider provider);
// The name shown to the user: both OpenAI slots read "OpenAI".
std::string_view provider_display_name(Provider provider);

}  // namespace quorvale::base
