#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/provider.hpp"
#include "platform/secret_keyring.hpp"
#include "storage/key_sealing.hpp"

namespace quorvale::storage {

inline constexpr std::string_view keys_file_name = "keys.json";
inline constexpr std::string_view proxy_password_entry = "proxy_password";
// A damaged "keys.json" is kept under this name (then "-2", "-3", ...) when a key is saved or cleared.
inline constexpr std::string_view damaged_keys_file_name = "keys.json.corrupt";

// What saving or clearing a key did besides the change itself.
struct KeyFileChange {
    // Where the damaged key file was kept before a new one was written; none when it was sound.
    std::optional<std::filesystem::path> damaged_file_kept;

    friend bool operator==(const KeyFileChange&, const KeyFileChange&) = default;
};

// The API keys and the proxy password. Values are handed out as they are used, never in stored form.
class KeyStore {
public:
    virtual ~KeyStore() = default;

    // The stored key when it passes validate_api_key (trimmed), else none.
    virtual base::Result<std::optional<std::string>> get_key(base::Provider provider) = 0;
    // Stores the key as given; the caller has checked and trimmed it. A key file that is not one JSON
    // object of strings is kept aside first, so that the user can always save again.
    virtual base::Result<KeyFileChange> set_key(base::Provider provider, std::string_view key) = 0;
    virtual base::Result<KeyFileChange> clear_key(base::Provider provider) = 0;
    virtual base::Result<std::optional<std::string>> get_proxy_password() = 0;
    // An empty or absent password removes the entry.
    virtual base::Status set_proxy_password(std::optional<std::string_view> password) = 0;
    // Whether the values stored are sealed under a key kept in a file beside them rather than in the
    // desktop's secret store; false while none has been sealed or opened yet.
    virtual bool sealed_in_key_file() { return false; }
};

// "keys.json" as it is stored: entry name to stored text (sealed, or plain when edited by hand), byte order.
using KeyFileEntries = std::map<std::string, std::string>;

// The entries of the file; a missing file has none. Failures are AppError::KeyStore "unreadable" (a link, a
// folder, over 64 KiB, or not readable) or "corrupt" (not one JSON object of strings).
base::Result<KeyFileEntries> load_key_file(const std::filesystem::path& path);

// The file text: a two-space indented object in byte order of the names, "{}" when empty.
base::Result<std::string> encode_key_file(const KeyFileEntries& entries);

// "keys.json" read afresh by every operation, written atomically with mode 0600, its values sealed with the
// user's sealing key (see load_key_sealer). Operations are serialized by the store's own lock. While the
// secret store that holds the sealing key does not answer, every operation fails with
// "keyring_unavailable" and is tried again on the next call.
//
// Threading: any thread. The sealing key is loaded once, under `loading_mutex_` and without `mutex_`
// (lock order: `loading_mutex_`, then `mutex_`), since the keyring may hold its answer while it asks the
// user for a new keyring's password: the other operations go on meanwhile, and one that must open a
// sealed value then fails with "keyring_unavailable" rather than wait.
class FileKeyStore final : public KeyStore {
public:
    // `keyring` may be null: the sealing key then lives in the key file beside "keys.json".
    FileKeyStore(std::filesystem::path keys_path, std::shared_ptr<platform::SecretKeyring> keyring);

    base::Result<std::optional<std::string>> get_key(base::Provider provider) override;
    base::Result<KeyFileChange> set_key(base::Provider provider, std::string_view key) override;
    base::Result<KeyFileChange> clear_key(base::Provider provider) override;
    base::Result<std::optional<std::string>> get_proxy_password() override;
    base::Status set_proxy_password(std::optional<std::string_view> password) override;
    bool sealed_in_key_file() override;

    const std::filesystem::path& path() const { return path_; }

private:
    base::Result<std::optional<std::string>> read_entry(std::unique_lock<std::mutex>& lock,
                                                        std::string_view name);
    // The entries to change: the file's, or none when it is missing; an existing file that cannot be read
    // or parsed is an error, so that it is never replaced by one that lost the other keys.
    base::Result<KeyFileEntries> load_for_change();
    // The same, except that a damaged file is renamed aside (never deleted) and counts as empty.
    base::Result<KeyFileEntries> load_for_key_change(KeyFileChange& change);
    // Seals the fresh entry and every other one not sealed yet, then writes the file. The sealer is loaded.
    base::Status save(KeyFileEntries entries, std::string_view fresh_name);
    // Whether a stored value is that secret; the sealer is loaded.
    bool holds_secret(const std::string& stored, std::string_view secret);
    // The sealer, loaded first when need be with `lock` (on `mutex_`) let go meanwhile; `wait` false fails
    // with "keyring_unavailable" at once while another operation is loading it.
    base::Result<const KeySealer*> sealer(std::unique_lock<std::mutex>& lock, bool wait);
    // The sealer a change seals with, loaded before the entries are read.
    base::Status load_sealer_for_change(std::unique_lock<std::mutex>& lock);

    std::filesystem::path path_;
    std::shared_ptr<platform::SecretKeyring> keyring_;
    std::mutex loading_mutex_;
    std::mutex mutex_;
    // Set once, under `mutex_`; never reset.
    std::optional<KeySealer> sealer_;
};

}  // namespace quorvale::storage
