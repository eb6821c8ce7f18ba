#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::platform {

// The desktop's secret store, holding the one key with which the program seals the secrets it writes.
class SecretKeyring {
public:
    virtual ~SecretKeyring() = default;

    // The stored key text, none when the store answers but holds none; an Io error with the system's
    // description when no store answers.
    virtual base::Result<std::optional<std::string>> lookup_sealing_key() = 0;
    virtual base::Status store_sealing_key(std::string_view key_text) = 0;
};

// The freedesktop Secret Service of the session, asked only when a session bus is running.
std::shared_ptr<SecretKeyring> make_secret_keyring();

}  // namespace quorvale::platform
