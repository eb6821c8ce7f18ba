#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "base/error.hpp"
#include "storage/settings.hpp"

namespace quorvale::storage {

// The held settings behind the settings mutex. Readers get copies; changes go through one update operation
// at a time, so copy, change, check, save and replace never interleave. The lock is released on every way
// out of an operation, a throwing one included, so it stays usable.
class SharedSettings {
public:
    explicit SharedSettings(StoredSettings stored) : stored_(std::move(stored)) {}

    Settings copy() const {
        std::lock_guard lock(mutex_);
        return clone_settings(stored_.settings);
    }

    std::optional<std::filesystem::path> path() const {
        std::lock_guard lock(mutex_);
        return stored_.path;
    }

    // Runs `operation(StoredSettings&) -> base::Status` under the mutex; on success, a copy of the new
    // settings.
    template <typename Operation>
    base::Result<Settings> update(Operation&& operation) {
        std::lock_guard lock(mutex_);
        base::Status status = std::forward<Operation>(operation)(stored_);
        if (!status) {
            return base::fail(std::move(status.error()));
        }
        return clone_settings(stored_.settings);
    }

private:
    mutable std::mutex mutex_;
    StoredSettings stored_;
};

}  // namespace quorvale::storage
