/*
 * Carries hotkeys to the shell's global-shortcut service in its own key form. The managers match
 * presses through the same conversion, so registering and matching agree on what identifies a key.
 */
#include "app/shortcut_registrar.hpp"

#include <string>

namespace quorvale::app {

base::AppError shortcut_unavailable(std::string_view accelerator) {
    return base::AppError(base::AppError::Kind::ShortcutUnavailable,
                          "Could not register " + std::string(accelerator) + ": another app may be using it");
}

platform::ShortcutKey shortcut_key(const platform::Hotkey& hotkey) {
    return platform::ShortcutKey{hotkey.modifiers.bits(), hotkey.key.keysym};
}

base::Status ShellShortcutRegistrar::register_hotkey(const platform::Hotkey& hotkey) {
    if (auto done = shortcuts_->register_shortcut(shortcut_key(hotkey)); !done) {
        // The service's own error is replaced, so callers see one kind for any refusal.
        return base::fail(shortcut_unavailable(hotkey.text()));
    }
    return {};
}

base::Status ShellShortcutRegistrar::unregister_hotkey(const platform::Hotkey& hotkey) {
    // Here the service's error passes through unchanged.
    return shortcuts_->unregister_shortcut(shortcut_key(hotkey));
}

}  // namespace quorvale::app
