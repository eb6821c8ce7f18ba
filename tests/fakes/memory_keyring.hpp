#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_keyring.hpp"

namespace quorvale::testing {

// A secret store in memory; `answers` false makes it behave like a desktop without one, or with its
// keyring locked; `keeps` false like one whose user cancels the prompt for a new keyring's password.
class MemoryKeyring final : public platform::SecretKeyring {
public:
    bool answers = true;
    bool keeps = true;
    std::optional<std::string> stored;

    base::Result<std::optional<std::string>> lookup_sealing_key() override {
        if (!answers) {
            return base::fail(base::io_error("no secret service"));
        }
        return stored;
    }
    base::Status store_sealing_key(std::string_view key_text) override {
        if (!answers || !keeps) {
            return base::fail(base::io_error("no secret service"));
        }
        stored = std::string(key_text);
        return {};
    }
};

}  // namespace quorvale::testing
