#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/update/update_service.hpp"

namespace quorvale::net::update {

// A minisign public key: its id and its Ed25519 key.
struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// A minisign signature file: the signature of the content (over its BLAKE2b-512 digest when prehashed), and
// the global signature over that signature followed by the trusted comment.
struct MinisignSignature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key from the public key file's text, or from its base64 line alone.
ServiceResult<MinisignKey> parse_minisign_key(std::string_view text);
// The four lines of a ".minisig" file.
ServiceResult<MinisignSignature> parse_minisign_signature(std::string_view text);
// Whether the signature was made by the key over the content, trusted comment included.
ServiceResult<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                                    std::span<const std::uint8_t> content);

}  // namespace quorvale::net::update
