/*
 * Holds provider keys in a map and the proxy password beside it, all in memory and behind one
 * mutex, so tests can call it from several threads. What the setters store, the getters hand back
 * as copies. A failure set in `fail_with` is checked before the map is searched, so a stored key
 * does not hide it.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "storage/key_store.hpp"

namespace quorvale::testing {

// Keys in memory; `fail_with` makes every read fail as a damaged key file would.
class MemoryKeyStore final : public storage::KeyStore {
public:
    // Assigning this takes no lock, so set it before other threads call get_key.
    std::optional<base::AppError> fail_with;

    base::Result<std::optional<std::string>> get_key(base::Provider provider) override {
        std::lock_guard lock(mutex_);
        if (fail_with) {
            return std::unexpected(*fail_with);
        }
        const auto found = keys_.find(provider);
        // A provider without an entry is a success holding nullopt, not an error.
        return found == keys_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    base::Result<storage::KeyFileChange> set_key(base::Provider provider, std::string_view key) override {
        std::lock_guard lock(mutex_);
        keys_[provider] = std::string(key);
        return storage::KeyFileChange{};
    }
    base::Result<storage::KeyFileChange> clear_key(base::Provider provider) override {
        std::lock_guard lock(mutex_);
        keys_.erase(provider);
        return storage::KeyFileChange{};
    }
    base::Result<std::optional<std::string>> get_proxy_password() override {
        std::lock_guard lock(mutex_);
        return proxy_password_;
    }
    base::Status set_proxy_password(std::optional<std::string_view> password) override {
        std::lock_guard lock(mutex_);
        // An empty password counts as none: "" and nullopt both clear the stored one.
        proxy_password_ =
            password && !password->empty() ? std::optional<std::string>(*password) : std::nullopt;
        return {};
    }

private:
    std::mutex mutex_;
    std::map<base::Provider, std::string> keys_;
    std::optional<std::string> proxy_password_;
};

}  // namespace quorvale::testing
