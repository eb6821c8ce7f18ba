/*
 * Turns key combinations into grabs on the root window, and the raw key events that follow into
 * presses and releases. A combination is resolved to a keycode, requested once for each lock-key
 * state, and entered in grabs_ only when no request was refused. take_events matches a press
 * against grabs_ and copies the entry to held_, where the release finds it by keycode alone.
 * last_release_ outlives the call, so a press that opens the next batch can still be paired with
 * the release that closed this one.
 */
#include "platform/linux/x11_key_grabs.hpp"

#include <algorithm>

namespace quorvale::platform {

namespace {

constexpr std::uint32_t num_lock_keysym = 0xff7f;
constexpr std::uint8_t bad_access = 10;
constexpr xcb_timestamp_t repeat_gap_ms = 2;
// The only state bits compared with a grab. Caps Lock, Num Lock on its usual Mod2 and the pointer
// buttons drop out, so a press with a lock lit still equals the plain combination.
constexpr std::uint16_t shortcut_mask =
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;

base::AppError grab_error(std::string text) {
    return base::AppError(base::AppError::Kind::Io, std::move(text));
}

// The keysyms of every keycode, as the server maps them now.
struct KeyboardMap {
    xcb_keycode_t first = 0;
    int per_keycode = 0;
    XcbReply<xcb_get_keyboard_mapping_reply_t> reply;

    // The reply holds per_keycode keysyms for each keycode in turn, so dividing the index gives
    // the keycode: with first 8 and 7 keysyms each, index 212 belongs to 8 + 30 = 38. The first
    // match wins, whichever shift level it sits on. The check for zero also guards the division.
    std::optional<xcb_keycode_t> keycode_of(std::uint32_t keysym) const {
        if (!reply || per_keycode == 0) {
            return std::nullopt;
        }
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
        for (int i = 0; i < count; ++i) {
            if (syms[i] == keysym) {
                return static_cast<xcb_keycode_t>(first + i / per_keycode);
            }
        }
        return std::nullopt;
    }
};

KeyboardMap keyboard_map(const X11Connection& connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    // Both ends count, hence the + 1: keycodes 8 to 255 are 248, which still fits the request's
    // 8-bit count.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    KeyboardMap map;
    map.first = setup->min_keycode;
    map.reply.reset(xcb_get_keyboard_mapping_reply(
        connection.get(), xcb_get_keyboard_mapping(connection.get(), setup->min_keycode, count), nullptr));
    if (map.reply) {
        map.per_keycode = map.reply->keysyms_per_keycode;
    }
    return map;
}

// The modifier that Num Lock sets, Mod2 where the server does not say.
std::uint16_t num_lock_mask_of(const X11Connection& connection) {
    const std::optional<xcb_keycode_t> num_lock = keyboard_map(connection).keycode_of(num_lock_keysym);
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(xcb_get_modifier_mapping_reply(
        connection.get(), xcb_get_modifier_mapping(connection.get()), nullptr));
    if (!num_lock || !reply) {
        return XCB_MOD_MASK_2;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per_modifier = reply->keycodes_per_modifier;
    // The eight rows follow the bits of the modifier mask: Shift, Lock, Control, Mod1 to Mod5.
    // With 4 keycodes a row, a match at index 17 lies in row 4 and gives 1 << 4 = 16, which is
    // Mod2.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < per_modifier; ++i) {
            if (codes[modifier * per_modifier + i] == *num_lock) {
                return static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    return XCB_MOD_MASK_2;
}

}  // namespace

// Alt is taken to be Mod1 and super Mod4 without asking the server, unlike Num Lock. Control with
// alt, 1 + 2 = 3, becomes 4 | 8 = 12; bits above 8 are ignored.
std::uint16_t x11_modifier_mask(std::uint8_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & 1u) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & 2u) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & 4u) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & 8u) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

std::optional<X11KeyGrabs> X11KeyGrabs::open(const std::string& display) {
    auto connection = X11Connection::open(display);
    if (!connection) {
        return std::nullopt;
    }
    // Read once and kept for the object's life, so that ungrabbing names the same variants that
    // were grabbed.
    const std::uint16_t num_lock = num_lock_mask_of(*connection);
    return X11KeyGrabs(std::move(*connection), num_lock);
}

// Fetches the map on each call, so a new grab follows the current layout. Existing grabs keep the
// keycode stored with them, and ungrab works from that one.
std::optional<xcb_keycode_t> X11KeyGrabs::keycode_of(std::uint32_t keysym) const {
    return keyboard_map(connection_).keycode_of(keysym);
}

// A grab matches one exact modifier state, so each lock combination needs its own. Control (4)
// with Caps Lock (2) and Num Lock on Mod2 (16) gives 4, 6, 20 and 22.
std::vector<std::uint16_t> X11KeyGrabs::lock_variants(std::uint16_t modifiers) const {
    const std::uint16_t caps = XCB_MOD_MASK_LOCK;
    return {modifiers, static_cast<std::uint16_t>(modifiers | caps),
            static_cast<std::uint16_t>(modifiers | num_lock_mask_),
            static_cast<std::uint16_t>(modifiers | caps | num_lock_mask_)};
}

void X11KeyGrabs::ungrab_variants(xcb_keycode_t keycode, std::uint16_t modifiers) {
    for (std::uint16_t variant : lock_variants(modifiers)) {
        xcb_ungrab_key(connection_.get(), keycode, connection_.root(), variant);
    }
    // Nothing here waits for a reply, so without the flush the requests could stay in the client's
    // buffer and the keys stay taken.
    xcb_flush(connection_.get());
}

base::Status X11KeyGrabs::grab(ShortcutKey key) {
    // A second entry for the same key would survive one ungrab, and a later grab would then report
    // success without grabbing anything.
    if (std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.key == key; })) {
        return {};
    }
    const std::optional<xcb_keycode_t> keycode = keycode_of(key.keysym);
    if (!keycode) {
        return base::fail(grab_error("the key is not on this keyboard"));
    }
    const std::uint16_t modifiers = x11_modifier_mask(key.modifiers);
    // The requests all go out before the first check, so their results cost about one round trip
    // together instead of one each.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t variant : lock_variants(modifiers)) {
        cookies.push_back(xcb_grab_key_checked(connection_.get(), 1, connection_.root(), variant, *keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::optional<std::uint8_t> refused;
    for (xcb_void_cookie_t cookie : cookies) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_.get(), cookie));
        // The loop runs on after a refusal so that each cookie has its error collected; the first
        // code picks the message.
        if (error && !refused) {
            refused = error->error_code;
        }
    }
    if (refused) {
        // Half a grab would steal some lock states of the key from its owner.
        ungrab_variants(*keycode, modifiers);
        return base::fail(grab_error(*refused == bad_access ? "the key combination is already in use"
                                                            : "the X server refused the key grab"));
    }
    grabs_.push_back(Grab{key, *keycode, modifiers});
    return {};
}

base::Status X11KeyGrabs::ungrab(ShortcutKey key) {
    auto found = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.key == key; });
    if (found == grabs_.end()) {
        return {};
    }
    ungrab_variants(found->keycode, found->modifiers);
    grabs_.erase(found);
    // The ungrabs themselves are unchecked, so only a dead connection is reported. The entry is
    // already gone by then, and a second ungrab returns success.
    if (xcb_connection_has_error(connection_.get()) != 0) {
        return base::fail(grab_error("the X server connection is lost"));
    }
    return {};
}

int X11KeyGrabs::descriptor() const {
    return xcb_get_file_descriptor(connection_.get());
}

std::vector<std::pair<ShortcutKey, ShortcutState>> X11KeyGrabs::take_events() {
    // The queue is drained before anything is interpreted, because a release can be judged only by
    // the event after it.
    std::vector<XcbReply<xcb_generic_event_t>> keys;
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get())}) {
        // The top bit marks an event made with SendEvent; it is masked off to leave the type.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            keys.push_back(std::move(event));
        }
    }
    // Press and release events share one layout.
    const auto key_event = [&](std::size_t index) {
        return reinterpret_cast<const xcb_key_press_event_t*>(keys[index].get());
    };
    const auto is_press = [&](std::size_t index) {
        return (keys[index]->response_type & 0x7f) == XCB_KEY_PRESS;
    };
    // The server repeats a held key as a release and a press at once: within a millisecond or two.
    const auto repeats = [](xcb_timestamp_t release, xcb_timestamp_t press) {
        // Unsigned subtraction holds across a wrap of the server's 32-bit clock: release
        // 0xffffffff and press 1 give 2, a repeat.
        return press - release <= repeat_gap_ms;
    };
    std::vector<std::pair<ShortcutKey, ShortcutState>> events;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const xcb_key_press_event_t* key = key_event(i);
        auto held =
            std::find_if(held_.begin(), held_.end(), [&](const Grab& g) { return g.keycode == key->detail; });
        if (!is_press(i)) {
            if (held == held_.end()) {
                continue;
            }
            // A release at 1000 followed by a press of the same key at 1001 is swallowed as a
            // pair. With the press at 1005 the release is reported, and the press counts as a new
            // one.
            const bool repeat = i + 1 < keys.size() && is_press(i + 1) &&
                                key_event(i + 1)->detail == key->detail &&
                                repeats(key->time, key_event(i + 1)->time);
            if (repeat) {
                ++i;  // the key is still down: neither half is news
                continue;
            }
            // The modifiers may already be up when the key is released: the release belongs to the press.
            events.emplace_back(held->key, ShortcutState::released);
            last_release_ = Release{held->keycode, key->time, held->key, held->modifiers};
            held_.erase(held);
            continue;
        }
        if (held != held_.end()) {
            continue;  // a repeat reported as a press alone
        }
        if (last_release_ && last_release_->keycode == key->detail &&
            repeats(last_release_->time, key->time)) {
            // The repeat's release came in an earlier batch: the key is held again, without a new press.
            held_.push_back(Grab{last_release_->key, last_release_->keycode, last_release_->modifiers});
            last_release_.reset();
            continue;
        }
        const std::uint16_t modifiers = key->state & shortcut_mask;
        // When two keysyms share a keycode and modifiers, the one grabbed first is reported, and
        // only that one.
        for (const Grab& g : grabs_) {
            if (g.keycode == key->detail && g.modifiers == modifiers) {
                events.emplace_back(g.key, ShortcutState::pressed);
                held_.push_back(g);
                break;
            }
        }
    }
    return events;
}

}  // namespace quorvale::platform
