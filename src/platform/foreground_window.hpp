#pragma once

#include <cstdint>
#include <optional>

namespace quorvale::platform {

// The desktop's active window of any program, so that a window the program raises for a moment can give
// the focus back. Each call stands alone; any thread may call.
class ForegroundWindow {
public:
    using Handle = std::uint64_t;

    virtual ~ForegroundWindow() = default;

    // The window that has the focus now, or none when the desktop does not say.
    virtual std::optional<Handle> active() = 0;
    // Asks the desktop to give the focus to the window; best effort, the window may be gone.
    virtual void activate(Handle window) = 0;
};

}  // namespace quorvale::platform
