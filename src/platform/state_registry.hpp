#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace quorvale::platform {

// The shared states of the running program, one per type, found by that type. A state once registered
// ("managed") stays until clear(), which the program's end calls to break the reference cycles between the
// states and the application handle they hold.
//
// Threading: every operation may run on any thread; one mutex guards the table and is never held while a
// state's own code runs.
class StateRegistry {
public:
    // Registers the state under T; false (and the first one kept) when T is managed already.
    template <typename T>
    bool manage(std::shared_ptr<T> state) {
        std::lock_guard lock(mutex_);
        return states_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state)))
            .second;
    }

    // The state registered under T, or null while none is.
    template <typename T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto found = states_.find(std::type_index(typeid(T)));
        if (found == states_.end()) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(found->second);
    }

    template <typename T>
    bool is_managed() const {
        return get<T>() != nullptr;
    }

    // Drops every state; the states are released after the lock, in no particular order.
    void clear() {
        std::map<std::type_index, std::shared_ptr<void>> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(states_);
        }
    }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace quorvale::platform
