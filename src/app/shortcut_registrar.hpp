#pragma once

#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "platform/accelerator.hpp"
#include "platform/global_shortcuts.hpp"

namespace quorvale::app {

// How a shortcut manager reaches the system's global shortcuts. Each manager owns one.
class ShortcutRegistrar {
public:
    virtual ~ShortcutRegistrar() = default;
    virtual base::Status register_hotkey(const platform::Hotkey& hotkey) = 0;
    virtual base::Status unregister_hotkey(const platform::Hotkey& hotkey) = 0;
};

// ShortcutUnavailable "Could not register <accelerator>: another app may be using it".
base::AppError shortcut_unavailable(std::string_view accelerator);

// The key as the shell grabs it.
platform::ShortcutKey shortcut_key(const platform::Hotkey& hotkey);

// The registrar over the shell's global-shortcut service. The shell carries out each call on the main
// thread: from another thread the caller waits, on the main thread it runs at once.
class ShellShortcutRegistrar final : public ShortcutRegistrar {
public:
    explicit ShellShortcutRegistrar(std::shared_ptr<platform::GlobalShortcuts> shortcuts)
        : shortcuts_(std::move(shortcuts)) {}
    // A refusal is ShortcutUnavailable with the hotkey's canonical text.
    base::Status register_hotkey(const platform::Hotkey& hotkey) override;
    base::Status unregister_hotkey(const platform::Hotkey& hotkey) override;

private:
    std::shared_ptr<platform::GlobalShortcuts> shortcuts_;
};

}  // namespace quorvale::app
