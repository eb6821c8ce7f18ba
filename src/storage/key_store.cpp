/*
 * Keeps API keys and the proxy password as entries of one JSON file, sealed on the way in and
 * opened on the way out. Reads go from load_key_file through read_entry to the sealer; changes
 * load the sealer first, then read the entries, edit that copy and hand it to save. Each public
 * operation takes `mutex_` and reads the file anew, so the loaded sealer is the only state carried
 * from one call to the next. Loading it lets go of `mutex_` for a while, which is why nothing read
 * before that point may be written back.
 */
#include "storage/key_store.hpp"

#include <nlohmann/json.hpp>

#include "base/failure.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"
#include "storage/api_key_check.hpp"
#include "storage/file_access.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using base::AppError;

base::AppError key_store_error(std::string reason) {
    return AppError(AppError::Kind::KeyStore, std::move(reason));
}

std::string entry_name(base::Provider provider) {
    return std::string(base::provider_name(provider));
}

// A key-store error keeps its reason; any other failure of the sealing key becomes the given reason.
base::AppError store_error(const base::AppError& error, std::string fallback_reason) {
    if (error.kind() == AppError::Kind::KeyStore) {
        return error;
    }
    return key_store_error(std::move(fallback_reason));
}

// Renames the damaged file to the first free name of "keys.json.corrupt", "keys.json.corrupt-2", ...
base::Result<fs::path> keep_damaged_file(const fs::path& path) {
    const fs::path folder = path.parent_path();
    // Tries at most 999 names, then gives up with "write" and leaves the damaged file in place.
    for (int number = 1; number < 1000; ++number) {
        std::string name(damaged_keys_file_name);
        if (number > 1) {
            name += "-" + std::to_string(number);
        }
        const fs::path kept = folder / name;
        // The rename itself refuses a taken name, so a file kept earlier is never replaced.
        if (auto renamed = rename_no_replace(path, kept); !renamed) {
            const auto kind = renamed.error().io_kind();
            // A taken name, whether a file or a folder, moves on to the next number. Another
            // failure would repeat for each name, so it ends the search.
            if (kind == base::IoErrorKind::AlreadyExists || kind == base::IoErrorKind::DirectoryNotEmpty) {
                continue;
            }
            return base::fail(key_store_error("write"));
        }
        return kept;
    }
    return base::fail(key_store_error("write"));
}

}  // namespace

base::Result<KeyFileEntries> load_key_file(const fs::path& path) {
    auto bytes = read_file_capped(path, small_json_cap);
    if (!bytes) {
        // Only a missing file counts as empty. Treating an unreadable one the same way would let
        // the next save replace keys that are still there.
        if (is_not_found(bytes.error())) {
            return KeyFileEntries{};
        }
        return base::fail(key_store_error("unreadable"));
    }
    // A repeated name keeps its last value.
    const nlohmann::json parsed = json::parse(*bytes);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return base::fail(key_store_error("corrupt"));
    }
    KeyFileEntries entries;
    for (const auto& [name, value] : parsed.items()) {
        // One value that is not a string condemns the whole file; skipping it would drop the entry
        // at the next save.
        if (!value.is_string()) {
            return base::fail(key_store_error("corrupt"));
        }
        entries.emplace(name, value.get<std::string>());
    }
    return entries;
}

base::Result<std::string> encode_key_file(const KeyFileEntries& entries) {
    json::Writer out(json::Layout::indented);
    out.begin_object();
    for (const auto& [name, value] : entries) {
        out.key(name);
        out.string(value);
    }
    out.end_object();
    auto text = std::move(out).finish();
    if (!text) {
        return base::fail(key_store_error("encode"));
    }
    return std::move(*text);
}

FileKeyStore::FileKeyStore(fs::path keys_path, std::shared_ptr<platform::SecretKeyring> keyring)
    : path_(std::move(keys_path)), keyring_(std::move(keyring)) {}

base::Result<const KeySealer*> FileKeyStore::sealer(std::unique_lock<std::mutex>& lock, bool wait) {
    if (sealer_) {
        return &*sealer_;
    }
    // Starts unlocked because `mutex_` is already held here, and blocking on `loading_mutex_` now
    // would reverse the lock order.
    std::unique_lock loading(loading_mutex_, std::defer_lock);
    if (wait) {
        // Letting go of `mutex_` first keeps the lock order, and lets the thread that is loading
        // take it again to publish its sealer.
        lock.unlock();
        loading.lock();
        // try_lock never blocks, so it may be called with `mutex_` held without risking a
        // deadlock.
        lock.lock();
    } else if (!loading.try_lock()) {
        return base::fail(key_store_error(std::string(keyring_unavailable_reason)));
    }
    // Another thread may have finished loading while this one waited for the locks; loading again
    // would replace a sealer that others already point to.
    if (sealer_) {
        return &*sealer_;
    }
    // Collected while `mutex_` is held, since load_key_sealer needs these values to judge whether
    // the key file's key will do.
    std::vector<std::string> sealed;
    if (auto entries = load_key_file(path_)) {
        for (auto& [name, value] : *entries) {
            if (is_sealed_value(value)) {
                sealed.push_back(std::move(value));
            }
        }
    }
    // The keyring may ask the user for a new keyring's password and wait for as long as they take.
    lock.unlock();
    auto loaded = load_key_sealer(path_.parent_path(), keyring_.get(), sealed);
    lock.lock();
    // Nothing is remembered on failure, so the next call that needs the sealer tries again.
    if (!loaded) {
        return base::fail(std::move(loaded.error()));
    }
    sealer_.emplace(std::move(*loaded));
    // The pointer stays valid for the life of the store because `sealer_` is not set a second
    // time.
    return &*sealer_;
}

bool FileKeyStore::sealed_in_key_file() {
    const std::lock_guard lock(mutex_);
    return sealer_ && sealer_->from_key_file();
}

base::Status FileKeyStore::load_sealer_for_change(std::unique_lock<std::mutex>& lock) {
    // The key file of a desktop without a keyring goes beside "keys.json".
    const fs::path folder = path_.parent_path();
    if (folder.empty()) {
        return base::fail(key_store_error("no_folder"));
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return base::fail(key_store_error("no_folder"));
    }
    // Changes wait for a load in progress, unlike reads. `lock` is held again on return, but the
    // file may have changed meanwhile, so callers read the entries after this.
    if (auto opener = sealer(lock, true); !opener) {
        // A system failure here is the sealing key's file failing to be written (a full disk, say).
        return base::fail(store_error(opener.error(), opener.error().io_kind() ? "write" : "encode"));
    }
    return {};
}

base::Result<std::optional<std::string>> FileKeyStore::read_entry(std::unique_lock<std::mutex>& lock,
                                                                  std::string_view name) {
    auto entries = TRY(load_key_file(path_));
    const auto found = entries.find(std::string(name));
    if (found == entries.end()) {
        return std::optional<std::string>();
    }
    // A plain value is returned without asking for the sealer, so it can be read even while the
    // keyring does not answer.
    if (!is_sealed_value(found->second)) {
        return std::optional<std::string>(found->second);
    }
    // This may release `lock` for a while; `entries` is a local copy, so `found` stays valid.
    auto opener = sealer(lock, false);
    if (!opener) {
        return base::fail(store_error(opener.error(), "unreadable"));
    }
    KeySealer::Opened opened = (*opener)->open(found->second);
    if (opened.state == KeySealer::State::unreadable) {
        // Sealed under a key this user does not have here (a file copied from elsewhere): not usable.
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(opened.secret));
}

base::Result<KeyFileEntries> FileKeyStore::load_for_change() {
    return load_key_file(path_);
}

base::Result<KeyFileEntries> FileKeyStore::load_for_key_change(KeyFileChange& change) {
    auto entries = load_key_file(path_);
    // Only the "corrupt" error leads to setting the file aside. An "unreadable" file is passed on
    // as an error and stays where it is.
    if (entries || entries.error() != key_store_error("corrupt")) {
        return entries;
    }
    auto kept = TRY(keep_damaged_file(path_));
    change.damaged_file_kept = std::move(kept);
    return KeyFileEntries{};
}

bool FileKeyStore::holds_secret(const std::string& stored, std::string_view secret) {
    if (!is_sealed_value(stored)) {
        return stored == secret;
    }
    if (!sealer_) {
        return false;
    }
    // Compares the opened text, since sealing the same secret twice gives different stored text
    // through the fresh nonce.
    const KeySealer::Opened opened = sealer_->open(stored);
    return opened.state == KeySealer::State::opened && opened.secret == secret;
}

base::Status FileKeyStore::save(KeyFileEntries entries, std::string_view fresh_name) {
    if (!sealer_) {
        return base::fail(key_store_error("encode"));
    }
    for (auto& [name, value] : entries) {
        // The fresh value is sealed whatever it looks like; older ones unless they are sealed already.
        if (name == fresh_name || !is_sealed_value(value)) {
            value = sealer_->seal(value);
        }
    }
    auto text = TRY(encode_key_file(entries));
    if (!write_atomic(path_, text, fs::perms::owner_read | fs::perms::owner_write)) {
        return base::fail(key_store_error("write"));
    }
    return {};
}

base::Result<std::optional<std::string>> FileKeyStore::get_key(base::Provider provider) {
    std::unique_lock lock(mutex_);
    auto value = TRY(read_entry(lock, entry_name(provider)));
    if (!value) {
        return std::optional<std::string>();
    }
    auto valid = validate_api_key(*value);
    // A stored value that fails the check is reported as no key, not as an error.
    if (!valid) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(*valid));
}

base::Result<KeyFileChange> FileKeyStore::set_key(base::Provider provider, std::string_view key) {
    std::unique_lock lock(mutex_);
    // Has to come before the entries are read: it can release `lock`, and entries read earlier
    // could overwrite another thread's change.
    TRY(load_sealer_for_change(lock));
    KeyFileChange change;
    auto entries = TRY(load_for_key_change(change));
    const std::string name = entry_name(provider);
    (entries)[name] = std::string(key);
    TRY(save(std::move(entries), name));
    return change;
}

base::Result<KeyFileChange> FileKeyStore::clear_key(base::Provider provider) {
    std::unique_lock lock(mutex_);
    // A first look that decides whether the sealer is needed. Clearing a key that a sound file
    // does not hold then neither creates the folder nor touches the keyring.
    if (auto entries = load_key_file(path_); !entries || entries->contains(entry_name(provider))) {
        TRY(load_sealer_for_change(lock));
    }
    KeyFileChange change;
    // Read again, because loading the sealer may have let other operations in since the first
    // look.
    auto entries = TRY(load_for_key_change(change));
    // Nothing erased normally means nothing to write. After a damaged file was moved aside,
    // though, an empty object is still saved, so that "keys.json" exists again.
    if (entries.erase(entry_name(provider)) == 0 && !change.damaged_file_kept) {
        return change;
    }
    TRY(save(std::move(entries), {}));
    return change;
}

base::Result<std::optional<std::string>> FileKeyStore::get_proxy_password() {
    std::unique_lock lock(mutex_);
    auto value = read_entry(lock, proxy_password_entry);
    // An empty stored password counts as none, matching set_proxy_password, which removes the
    // entry for an empty one.
    if (value && *value && (*value)->empty()) {
        return std::optional<std::string>();
    }
    return value;
}

base::Status FileKeyStore::set_proxy_password(std::optional<std::string_view> password) {
    std::unique_lock lock(mutex_);
    const bool storing = password && !password->empty();
    // The sealer is loaded only if a write may follow. When removing from a file that fails to
    // load, this is skipped and load_for_change below reports the error.
    if (auto entries = load_key_file(path_);
        storing || (entries && entries->contains(std::string(proxy_password_entry)))) {
        TRY(load_sealer_for_change(lock));
    }
    // A damaged file is an error here and is not moved aside, unlike in set_key and clear_key.
    auto entries = TRY(load_for_change());
    const std::string name(proxy_password_entry);
    const auto existing = entries.find(name);
    if (password && !password->empty()) {
        // Storing the password already held leaves the file untouched.
        if (existing != entries.end() && holds_secret(existing->second, *password)) {
            return {};
        }
        (entries)[name] = std::string(*password);
        return save(std::move(entries), name);
    }
    if (existing == entries.end()) {
        return {};
    }
    entries.erase(existing);
    // Removal still goes through save, which also seals any plain entries that remain.
    return save(std::move(entries), {});
}

}  // namespace quorvale::storage
