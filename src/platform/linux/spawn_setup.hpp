/*
 * Ties a posix_spawn setup object's init and destroy functions to a C++ lifetime. Check ok()
 * before passing get() on; copying is disabled because two owners would destroy the same contents.
 */
#pragma once

#include <spawn.h>

namespace quorvale::platform {

// A posix_spawn setup object, initialised on construction and destroyed with its owner.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnSetupObject {
public:
    SpawnSetupObject() : ok_(Init(&object_) == 0) {}
    ~SpawnSetupObject() {
        if (ok_) {
            Destroy(&object_);
        }
    }
    SpawnSetupObject(const SpawnSetupObject&) = delete;
    SpawnSetupObject& operator=(const SpawnSetupObject&) = delete;

    bool ok() const { return ok_; }
    T* get() { return &object_; }

private:
    // Declared before ok_, so it is zeroed before Init fills it.
    T object_{};
    bool ok_ = false;
};

using SpawnFileActions = SpawnSetupObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                          posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSetupObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace quorvale::platform
