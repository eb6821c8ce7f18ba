#pragma once

#include <string_view>

#include "app/app_core.hpp"
#include "base/error.hpp"
#include "base/provider.hpp"
#include "records/records.hpp"

// The API keys as the settings page sees them: which are stored, never their text.
namespace quorvale::app {

// One read of the key store per provider, in the order openai, anthropic, openai_writing; the first
// failed read is the answer.
base::Result<records::ApiKeyStatus> api_key_status(AppCore& core);

// Checks the key, stores the accepted (trimmed) form and answers the status read afterwards. A refused
// key leaves the store untouched. When the damaged key file was kept aside, the answer names it.
base::Result<records::ApiKeyStatus> set_api_key(AppCore& core, base::Provider provider, std::string_view key);

// Removes the provider's key (nothing is written when there is none) and answers the status.
base::Result<records::ApiKeyStatus> clear_api_key(AppCore& core, base::Provider provider);

}  // namespace quorvale::app
