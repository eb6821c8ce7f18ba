#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/secret_keyring.hpp"

namespace quorvale::storage {

// Stored values in sealed form begin with this marker; the rest is Base64 of nonce and secretbox.
inline constexpr std::string_view sealed_value_prefix = "qv-sealed-v1:";
// The fallback home of the sealing key when no secret store answers: beside "keys.json", mode 0600.
inline constexpr std::string_view sealing_key_file_name = "keys.key";

// A 256-bit key that is wiped from memory when it goes.
class SealingKey {
public:
    static constexpr std::size_t size = 32;

    SealingKey();  // zero
    static SealingKey random();
    // From its Base64 text; false when the text is not one key.
    static bool from_text(std::string_view text, SealingKey& out);

    ~SealingKey();
    SealingKey(const SealingKey& other);
    SealingKey& operator=(const SealingKey& other);

    std::string text() const;
    const unsigned char* data() const { return bytes_.data(); }
    friend bool operator==(const SealingKey& a, const SealingKey& b) { return a.bytes_ == b.bytes_; }

private:
    std::array<unsigned char, size> bytes_{};
};

// Seals secrets for storage and opens them again (libsodium crypto_secretbox, a fresh nonce per value).
class KeySealer {
public:
    // Seals with the first key; opens with any of them. `from_key_file`: the first key is the one kept in
    // the key file rather than in the secret store.
    explicit KeySealer(std::vector<SealingKey> keys, bool from_key_file = false);

    bool from_key_file() const { return from_key_file_; }

    std::string seal(std::string_view secret) const;

    enum class State {
        plain,      // not in sealed form: the value is the secret itself
        opened,     // sealed and opened
        unreadable  // sealed under a key this sealer does not have, or damaged
    };
    struct Opened {
        State state;
        std::string secret;
    };
    Opened open(std::string_view stored) const;

private:
    std::vector<SealingKey> keys_;
    bool from_key_file_ = false;
};

bool is_sealed_value(std::string_view stored);

// The reason word of the key-store error while the secret store holding the sealing key does not answer.
inline constexpr std::string_view keyring_unavailable_reason = "keyring_unavailable";

// The sealer of this user: its key from the secret store when one answers (made and stored there on first
// use), else from the key file in `folder` (made on first use). An existing key file also serves to open
// values sealed while no secret store answered. Pass no keyring to use the file alone.
//
// `sealed` are the sealed values stored now. When the keyring does not answer (locked, or no service) and
// one of them does not open with the key file, it was sealed under the keyring's key: the answer is then
// AppError::KeyStore "keyring_unavailable" and no key file is made, so that those values are neither read
// as absent nor sealed over with another key.
base::Result<KeySealer> load_key_sealer(const std::filesystem::path& folder, platform::SecretKeyring* keyring,
                                        std::span<const std::string> sealed = {});

}  // namespace quorvale::storage
