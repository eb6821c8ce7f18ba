/*
 * Stands in for the system's shortcut table with two sets of key ids and a call log. Registering
 * succeeds only when the id is in neither set, and unregistering frees it again.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shortcut_registrar.hpp"
#include "platform/accelerator.hpp"

namespace quorvale::testing {

// The system's shortcuts: what is registered, what another program holds, and every call in order.
class FakeRegistrar final : public app::ShortcutRegistrar {
public:
    base::Status register_hotkey(const platform::Hotkey& key) override {
        std::lock_guard lock(mutex_);
        // Logged before the check, so refused calls appear in the log too.
        calls_.push_back("register " + key.text());
        if (taken_.contains(key.id()) || registered_.contains(key.id())) {
            return base::fail(base::AppError::Kind::ShortcutUnavailable, "taken");
        }
        registered_.insert(key.id());
        return {};
    }
    base::Status unregister_hotkey(const platform::Hotkey& key) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("unregister " + key.text());
        // Erasing a key that was not registered changes nothing and still reports success.
        registered_.erase(key.id());
        return {};
    }

    void take(std::string_view text) { taken_.insert(platform::parse_accelerator(text)->id()); }
    bool holds(std::string_view text) const {
        std::lock_guard lock(mutex_);
        // The text must parse as an accelerator, since the result is used unchecked.
        return registered_.contains(platform::parse_accelerator(text)->id());
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Clears only the log; registered and taken keys stay as they are.
    void forget_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::set<std::uint64_t> taken_;
    std::set<std::uint64_t> registered_;
    std::vector<std::string> calls_;
};

}  // namespace quorvale::testing
