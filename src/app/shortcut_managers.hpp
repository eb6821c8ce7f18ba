#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/shortcut_registrar.hpp"
#include "app/state_hooks.hpp"
#include "base/error.hpp"
#include "platform/accelerator.hpp"
#include "records/event_sink.hpp"
#include "records/records.hpp"

namespace quorvale::app {

class AppCore;

// Saves an accelerator text as its setting. It runs under a change lock, so it must not send the status:
// the caller sends it once the change has returned.
using SaveAccelerator = std::function<base::Status(const std::string& accelerator)>;

inline constexpr std::string_view default_quick_shortcut = "CommandOrControl+Shift+Space";
inline constexpr std::string_view default_screenshot_shortcut = "Control+Shift+S";

// The new text's hotkey, unless it is the other shortcut's: ShortcutInvalid "<text> is already <name>".
// A stored other text that does not parse conflicts with nothing.
base::Result<platform::Hotkey> check_shortcut_conflict(std::string_view text, std::string_view other_text,
                                                       std::string_view other_name);

// The quick-start shortcut: registered at start-up and until the process ends.
//
// Threading: a change lock lets one change run at a time; the state lock guards the fields and is held
// only to read or write them, never across a registrar call or a save, so the handler on the main thread
// (which takes only the state lock) never waits for a change. Order: change lock, then the settings
// mutex or the state lock; the status notification never runs under the change lock.
class ShortcutManager {
public:
    explicit ShortcutManager(std::shared_ptr<ShortcutRegistrar> registrar);

    // Applies the setting at start-up: an invalid or taken shortcut goes to the sink as "app-error" and
    // is kept, unregistered, with its error.
    records::ShortcutStatus register_at_start(std::string_view text, records::EventSink& sink);
    records::ShortcutStatus status() const;
    // Registers the new hotkey, saves the text, then releases the old one: a failure at any step leaves
    // the previous shortcut working.
    base::Result<records::ShortcutStatus> change(std::string_view text, const SaveAccelerator& save);
    // Whether a press of the key is this shortcut's.
    bool matches(const platform::ShortcutKey& key) const;

private:
    const std::shared_ptr<ShortcutRegistrar> registrar_;
    std::mutex change_mutex_;
    mutable std::mutex state_mutex_;
    std::optional<platform::Hotkey> hotkey_;  // registered now
    std::string accelerator_{default_quick_shortcut};
    std::optional<base::AppError> error_;
};

// The screenshot shortcut: registered exactly while the recording pill shows (armed).
//
// Threading: the change lock serialises arm, disarm and change and is held across their registrar calls
// and the settings save; the main thread never takes it. Lock order: the quick-start controller's UI
// lock (held while the pill arms and disarms), then the change lock, then the settings mutex. So nothing
// that waits for the UI lock (the status notification) may run under the change lock: the change's
// caller sends the status after it returns. The state lock guards the fields and is held only to read or
// write them; the handler on the main thread only tries it, and a busy lock counts as a press that
// matches nothing.
class ScreenshotShortcut final : public PillShortcut {
public:
    // A text that does not parse falls back to "Control+Shift+S" silently. Nothing is registered.
    ScreenshotShortcut(std::shared_ptr<ShortcutRegistrar> registrar, std::string_view text);

    // The pill shows: registers unless it is already; a refusal is kept and answered.
    base::Status arm() override;
    // The pill is hidden: releases the hotkey; failures are dropped.
    void disarm() override;
    records::ShortcutStatus status() const;
    // Registers the new hotkey (also while disarmed, to learn whether it is free), saves the text,
    // releases the old one, and keeps the new one registered only while armed.
    base::Result<records::ShortcutStatus> change(std::string_view text, const SaveAccelerator& save);
    // Whether a press of the key is this shortcut's while registered; false when the state is busy.
    bool matches(const platform::ShortcutKey& key) const;

private:
    const std::shared_ptr<ShortcutRegistrar> registrar_;
    std::mutex change_mutex_;
    mutable std::mutex state_mutex_;
    std::string accelerator_;
    std::optional<base::AppError> error_;
    platform::Hotkey hotkey_;
    bool active_ = false;
    bool registered_ = false;  // implies active_
};

// The two changes as the settings commands run them, each checked against the other shortcut first; the
// status goes out after the change, with no lock held, whenever a save was tried.
base::Result<records::ShortcutStatus> set_quick_shortcut(ShortcutManager& manager, AppCore& core,
                                                         std::string_view text);
base::Result<records::ShortcutStatus> set_screenshot_shortcut(ScreenshotShortcut& manager, AppCore& core,
                                                              std::string_view text);

}  // namespace quorvale::app
