#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/shortcut_key.hpp"

namespace quorvale::platform {

// Global shortcuts as key grabs on the root window, over a connection of their own. Each key is grabbed
// once for every state of Caps Lock and Num Lock, so a lit lock key does not hide the shortcut.
//
// Threading: one thread at a time (the shell's main thread).
class X11KeyGrabs {
public:
    // None when no X server answers on the display ("" for $DISPLAY).
    static std::optional<X11KeyGrabs> open(const std::string& display);

    // Grabs the key; a combination another client holds is refused ("already in use") and leaves
    // nothing grabbed. Grabbing a key held already by this connection succeeds.
    base::Status grab(ShortcutKey key);
    // Lets go of the key; one that is not grabbed is no error.
    base::Status ungrab(ShortcutKey key);

    // The connection's descriptor, readable when events arrive.
    int descriptor() const;
    // Whether the server has gone; nothing arrives any more.
    bool lost() const { return xcb_connection_has_error(connection_.get()) != 0; }
    // The presses and releases of grabbed keys received so far, in order; never waits. A key held down
    // is one press however long it is held: the server's auto-repeat of it is left out.
    std::vector<std::pair<ShortcutKey, ShortcutState>> take_events();

private:
    struct Grab {
        ShortcutKey key;
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;
    };

    X11KeyGrabs(X11Connection connection, std::uint16_t num_lock_mask)
        : connection_(std::move(connection)), num_lock_mask_(num_lock_mask) {}

    std::optional<xcb_keycode_t> keycode_of(std::uint32_t keysym) const;
    std::vector<std::uint16_t> lock_variants(std::uint16_t modifiers) const;
    void ungrab_variants(xcb_keycode_t keycode, std::uint16_t modifiers);

    X11Connection connection_;
    std::uint16_t num_lock_mask_ = 0;
    std::vector<Grab> grabs_;
    std::vector<Grab> held_;  // pressed, not yet released
    // The last release reported, which may turn out to be half of an auto-repeat.
    struct Release {
        xcb_keycode_t keycode = 0;
        xcb_timestamp_t time = 0;
        ShortcutKey key;
        std::uint16_t modifiers = 0;
    };
    std::optional<Release> last_release_;
};

// The X modifier mask of a shortcut's modifier bits (control 1, alt 2, shift 4, super 8).
std::uint16_t x11_modifier_mask(std::uint8_t modifiers);

}  // namespace quorvale::platform
