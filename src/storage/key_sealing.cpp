/*
 * Turns secrets into text that can sit in a JSON file, turns it back, and decides which key does
 * so. load_key_sealer takes a key from the keyring or the key file and builds a KeySealer on it,
 * whose seal and open mirror each other: nonce and secretbox, Base64, then the marker in front.
 * Keys and sealed values go through the same two Base64 helpers. libsodium has to be initialized
 * before its other calls, so the entry points pass through sodium_ready first.
 */
#include "storage/key_sealing.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/failure.hpp"
#include "storage/file_access.hpp"
#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;

// The static makes sodium_init run once even when threads race here. It returns 1 when the library
// was already initialized, so only a negative result is a failure.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string to_base64(const unsigned char* bytes, std::size_t length) {
    // The length libsodium reports includes the terminating zero: 32 bytes give 45, and the text
    // returned has 44 characters.
    std::string text(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

bool from_base64(std::string_view text, std::vector<unsigned char>& out) {
    // Room for the largest result, since decoding needs a bound up front: 44 characters give 44 /
    // 4 * 3 + 3 = 36 bytes, of which a key fills 32.
    out.resize(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, libsodium reports success even when it stops early at a
    // foreign character. Comparing `end` with the end of the text is what rejects trailing
    // garbage.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return false;
    }
    out.resize(length);
    return true;
}

base::AppError sealing_error(std::string what) {
    return base::io_error(std::move(what));
}

// The key file: read when present, made when missing. A present file that does not hold a key is an error,
// never replaced: values sealed under it would be lost for good.
base::Result<SealingKey> file_key(const fs::path& path, bool create) {
    auto text = read_file_capped(path, 1024);
    if (!text) {
        // With `create` false a missing file comes back as the not-found error, so callers can
        // probe for a key without making one.
        if (!create || !is_not_found(text.error())) {
            return base::fail(text.error());
        }
        SealingKey key = SealingKey::random();
        TRY(write_atomic(path, key.text(), fs::perms::owner_read | fs::perms::owner_write));
        return key;
    }
    SealingKey key;
    const bool valid = SealingKey::from_text(text::trim(*text), key);
    // Wiped before the result is looked at, so the key's text is cleared on both paths.
    sodium_memzero(text->data(), text->size());
    if (!valid) {
        return base::fail(sealing_error("the key file holds no key"));
    }
    // A key file that others can read is tightened rather than trusted as it is.
    ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
    return key;
}

}  // namespace

SealingKey::SealingKey() = default;

SealingKey SealingKey::random() {
    SealingKey key;
    if (sodium_ready()) {
        crypto_secretbox_keygen(key.bytes_.data());
    }
    return key;
}

bool SealingKey::from_text(std::string_view text, SealingKey& out) {
    std::vector<unsigned char> bytes;
    // `out` is written only after the length check, so a failed call leaves the caller's key as it
    // was.
    if (!sodium_ready() || !from_base64(text, bytes) || bytes.size() != size) {
        sodium_memzero(bytes.data(), bytes.size());
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), out.bytes_.begin());
    sodium_memzero(bytes.data(), bytes.size());
    return true;
}

SealingKey::~SealingKey() {
    // sodium_memzero is used because a plain memset just before the end of the object's life may
    // be optimized away.
    sodium_memzero(bytes_.data(), bytes_.size());
}
// With the copy operations declared and no move, moving a key copies it, and the source still
// wipes its own bytes when destroyed.
SealingKey::SealingKey(const SealingKey& other) = default;
SealingKey& SealingKey::operator=(const SealingKey& other) = default;

std::string SealingKey::text() const {
    return to_base64(bytes_.data(), bytes_.size());
}

// `keys` must hold at least one key, since seal takes the front one without a check.
KeySealer::KeySealer(std::vector<SealingKey> keys, bool from_key_file)
    : keys_(std::move(keys)), from_key_file_(from_key_file) {
    sodium_ready();
}

std::string KeySealer::seal(std::string_view secret) const {
    // Laid out as nonce, then tag and ciphertext. A 10-byte secret takes 24 + 16 + 10 = 50 bytes,
    // which become 68 Base64 characters after the 13-character marker.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      secret.size());
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), sealed.data(),
                          keys_.front().data());
    return std::string(sealed_value_prefix) + to_base64(sealed.data(), sealed.size());
}

KeySealer::Opened KeySealer::open(std::string_view stored) const {
    if (!is_sealed_value(stored)) {
        return {State::plain, std::string(stored)};
    }
    std::vector<unsigned char> sealed;
    // The minimum of 40 bytes, an empty secret, keeps the unsigned subtractions below from
    // wrapping around.
    if (!from_base64(stored.substr(sealed_value_prefix.size()), sealed) ||
        sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return {State::unreadable, {}};
    }
    const std::size_t box_size = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::string secret(box_size - crypto_secretbox_MACBYTES, '\0');
    // The tag check tells whether a key fits, so trying them in turn cannot yield a wrong secret.
    for (const SealingKey& key : keys_) {
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()),
                                       sealed.data() + crypto_secretbox_NONCEBYTES, box_size, sealed.data(),
                                       key.data()) == 0) {
            return {State::opened, std::move(secret)};
        }
    }
    return {State::unreadable, {}};
}

bool is_sealed_value(std::string_view stored) {
    return stored.starts_with(sealed_value_prefix);
}

base::Result<KeySealer> load_key_sealer(const fs::path& folder, platform::SecretKeyring* keyring,
                                        std::span<const std::string> sealed) {
    if (!sodium_ready()) {
        return base::fail(sealing_error("the crypto library could not start"));
    }
    const fs::path key_file = folder / std::string(sealing_key_file_name);
    if (keyring != nullptr) {
        auto found = keyring->lookup_sealing_key();
        if (found) {
            std::vector<SealingKey> keys(1);
            bool have_key = false;
            if (found->has_value()) {
                have_key = SealingKey::from_text(**found, keys.front());
            } else {
                keys.front() = SealingKey::random();
                have_key = keyring->store_sealing_key(keys.front().text()).has_value();
            }
            if (have_key) {
                // The key file is optional here: when it gives no key, the sealer simply works
                // with the keyring's key alone. It goes second, so new values are sealed under the
                // keyring's key.
                if (auto older = file_key(key_file, false)) {
                    keys.push_back(*older);
                }
                return KeySealer(std::move(keys));
            }
        } else if (!sealed.empty()) {
            // Probed without creating, because a new key file could not open values that are
            // already sealed.
            auto existing = file_key(key_file, false);
            const bool all_open =
                existing && std::ranges::all_of(sealed, [&](const std::string& value) {
                    return KeySealer({*existing}).open(value).state == KeySealer::State::opened;
                });
            if (!all_open) {
                return base::fail(
                    base::AppError(base::AppError::Kind::KeyStore, std::string(keyring_unavailable_reason)));
            }
        }
    }
    // Reached without a keyring, without a usable key from it, or when it failed but the file's
    // key opens all the sealed values or there are none.
    auto key = TRY(file_key(key_file, true));
    return KeySealer({key}, true);
}

}  // namespace quorvale::storage
