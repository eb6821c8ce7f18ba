#pragma once

#include "base/error.hpp"
#include "platform/shortcut_key.hpp"

namespace quorvale::platform {

// Key combinations the program hears whichever program has the focus: presses reach the shell builder's
// shortcut listener.
//
// Threading: both operations may be called from any thread and are carried out on the main thread: called
// from another thread, the caller waits for the answer; called on the main thread, they run at once. So
// never call one while holding a lock that code on the main thread may take. The shortcut listener is
// called on the main thread and must hand long work to a worker.
//
// Failures are AppError::Io carrying the shell's own text.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;

    virtual base::Status register_shortcut(ShortcutKey key) = 0;
    virtual base::Status unregister_shortcut(ShortcutKey key) = 0;
};

}  // namespace quorvale::platform
