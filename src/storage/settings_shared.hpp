#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/error.hpp"
#include "storage/settings.hpp"

namespace quorvale::storage {

class SharedSettings;

// The settings mutex, held: what the locked update takes as proof. It is released when it goes.
class SettingsLock {
public:
    SettingsLock(SettingsLock&&) noexcept = default;
    SettingsLock& operator=(SettingsLock&&) = delete;
    ~SettingsLock();

    // The held record, read under the lock.
    const Settings& settings() const { return stored_->settings; }

private:
    friend class SharedSettings;
    SettingsLock(SharedSettings& owner, StoredSettings& stored, std::unique_lock<std::mutex> lock)
        : owner_(&owner), stored_(&stored), lock_(std::move(lock)) {}

    SharedSettings* owner_;
    StoredSettings* stored_;
    std::unique_lock<std::mutex> lock_;
};

// The held settings behind the settings mutex. Readers get copies; changes go through one update operation
// at a time, so copy, change, check, save and replace never interleave. The lock is released on every way
// out of an operation, a throwing one included, so it stays usable.
//
// A caller that holds the lock (SettingsLock) changes the settings only through update_locked. Taking the
// lock again on the thread that holds it would wait for ever: copy, update and lock end the program with a
// message instead.
class SharedSettings {
public:
    explicit SharedSettings(StoredSettings stored) : stored_(std::move(stored)) {}

    Settings copy() const {
        std::lock_guard lock(take());
        return clone_settings(stored_.settings);
    }

    std::optional<std::filesystem::path> path() const {
        std::lock_guard lock(take());
        return stored_.path;
    }

    // Runs `operation(StoredSettings&) -> base::Status` under the mutex; on success, a copy of the new
    // settings.
    template <typename Operation>
    base::Result<Settings> update(Operation&& operation) {
        std::unique_lock lock(take());
        SettingsLock held(*this, stored_, std::move(lock));
        mark_held();
        return update_locked(held, std::forward<Operation>(operation));
    }

    // Holds the mutex until the returned lock goes.
    SettingsLock lock() {
        std::unique_lock lock(take());
        mark_held();
        return SettingsLock(*this, stored_, std::move(lock));
    }

    // The same operation under a lock the caller holds already.
    template <typename Operation>
    base::Result<Settings> update_locked(SettingsLock& held, Operation&& operation) {
        base::Status status = std::forward<Operation>(operation)(*held.stored_);
        if (!status) {
            return base::fail(std::move(status.error()));
        }
        return clone_settings(held.stored_->settings);
    }

private:
    friend class SettingsLock;

    std::mutex& take() const {
        if (holder_.load() == std::this_thread::get_id()) {
            std::fputs("Quorvale: the settings were taken again by the thread that holds their lock\n",
                       stderr);
            std::abort();
        }
        return mutex_;
    }
    void mark_held() { holder_.store(std::this_thread::get_id()); }
    void mark_released() { holder_.store(std::thread::id()); }

    mutable std::mutex mutex_;
    // The thread holding the mutex through update or lock; none otherwise.
    std::atomic<std::thread::id> holder_{};
    StoredSettings stored_;
};

inline SettingsLock::~SettingsLock() {
    if (lock_.owns_lock()) {
        owner_->mark_released();
    }
}

}  // namespace quorvale::storage
