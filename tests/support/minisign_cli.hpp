#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvale::testing {

// A minisign key pair made with the minisign command at test time, without a password.
struct MinisignKeyPair {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string public_text;  // the public key file's content
};

// None when the minisign command is missing or fails.
std::optional<MinisignKeyPair> make_minisign_keys(const std::filesystem::path& folder);

// The ".minisig" text for the file, prehashed unless legacy; none when signing fails.
std::optional<std::string> minisign_sign(const MinisignKeyPair& keys, const std::filesystem::path& file,
                                         bool legacy = false, const std::string& trusted_comment = "release");

}  // namespace quorvale::testing
