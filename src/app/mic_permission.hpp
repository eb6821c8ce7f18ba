#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvale::app {

// A per-user store of microphone consent values, read by key path and value name. The consent text's
// denial rule is kept as plain logic so the permission status reads it the same way over any store.
class ConsentReader {
public:
    virtual ~ConsentReader() = default;
    // The value's text, or none when it is missing or unreadable.
    virtual std::optional<std::string> read(std::string_view key_path, std::string_view value_name) = 0;
};

// This desktop keeps no such store: every value is missing, so the microphone counts as allowed.
class NoConsentStore final : public ConsentReader {
public:
    std::optional<std::string> read(std::string_view, std::string_view) override { return std::nullopt; }
};

inline constexpr std::string_view microphone_consent_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";

// Exactly the four letters "deny", in any letter case, after any trailing NULs.
bool is_consent_denial(std::string_view value);

// Whether the user denied the microphone: the key's own value, or else its "NonPackaged" subkey's, is a
// denial. Anything else, a missing value included, allows it.
bool microphone_denied(ConsentReader& reader);

}  // namespace quorvale::app
