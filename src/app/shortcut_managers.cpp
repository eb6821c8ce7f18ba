#include "app/shortcut_managers.hpp"

#include "app/app_core.hpp"
#include "base/failure.hpp"
#include "storage/settings_update.hpp"

namespace quorvale::app {

namespace {

// The hotkey of a text known to parse.
platform::Hotkey parsed(std::string_view text) {
    return *platform::parse_accelerator(text);
}

// Registers `next` unless `current` (the hotkey registered now, if any) is the same key, saves the text,
// then releases `current`: a failure at any step leaves `current` as it was. Answers whether `next` was
// registered anew.
base::Result<bool> register_save_release(ShortcutRegistrar& registrar,
                                         const std::optional<platform::Hotkey>& current,
                                         const platform::Hotkey& next, const std::string& text,
                                         const SaveAccelerator& save) {
    const bool same = current && current->id() == next.id();
    if (!same) {
        if (auto done = registrar.register_hotkey(next); !done) {
            return base::fail(shortcut_unavailable(text));
        }
    }
    if (auto saved = save(text); !saved) {
        if (!same) {
            (void)registrar.unregister_hotkey(next);  // the save's failure is the one answered
        }
        return base::fail(std::move(saved.error()));
    }
    if (current && !same) {
        // The new shortcut works; an old one left registered starts the same popup.
        (void)registrar.unregister_hotkey(*current);
    }
    return !same;
}

}  // namespace

base::Result<platform::Hotkey> check_shortcut_conflict(std::string_view text, std::string_view other_text,
                                                       std::string_view other_name) {
    auto hotkey = TRY(platform::parse_accelerator(text));
    auto other = platform::parse_accelerator(other_text);
    if (other && other->id() == hotkey.id()) {
        return base::fail(
            base::AppError::Kind::ShortcutInvalid,
            std::string(platform::trim_accelerator(text)) + " is already " + std::string(other_name));
    }
    return hotkey;
}

// --- the quick-start shortcut ---

ShortcutManager::ShortcutManager(std::shared_ptr<ShortcutRegistrar> registrar)
    : registrar_(std::move(registrar)) {}

records::ShortcutStatus ShortcutManager::register_at_start(std::string_view text, records::EventSink& sink) {
    const std::string trimmed(platform::trim_accelerator(text));
    std::optional<platform::Hotkey> registered;
    std::optional<base::AppError> error;
    if (auto hotkey = platform::parse_accelerator(trimmed); !hotkey) {
        error = std::move(hotkey.error());
    } else if (auto done = registrar_->register_hotkey(*hotkey); !done) {
        error = shortcut_unavailable(trimmed);
    } else {
        registered = *hotkey;
    }
    if (error) {
        sink.app_error(*error);
    }
    std::lock_guard lock(state_mutex_);
    hotkey_ = registered;
    accelerator_ = trimmed;
    error_ = std::move(error);
    return records::ShortcutStatus{accelerator_, hotkey_.has_value(), error_};
}

records::ShortcutStatus ShortcutManager::status() const {
    std::lock_guard lock(state_mutex_);
    return records::ShortcutStatus{accelerator_, hotkey_.has_value(), error_};
}

base::Result<records::ShortcutStatus> ShortcutManager::change(std::string_view text,
                                                              const SaveAccelerator& save) {
    const std::string trimmed(platform::trim_accelerator(text));
    auto hotkey = TRY(platform::parse_accelerator(trimmed));
    std::lock_guard change(change_mutex_);
    std::optional<platform::Hotkey> current;
    {
        std::lock_guard lock(state_mutex_);
        current = hotkey_;
    }
    TRY(register_save_release(*registrar_, current, hotkey, trimmed, save));
    std::lock_guard lock(state_mutex_);
    hotkey_ = hotkey;
    accelerator_ = trimmed;
    error_.reset();
    return records::ShortcutStatus{accelerator_, true, std::nullopt};
}

bool ShortcutManager::matches(const platform::ShortcutKey& key) const {
    std::lock_guard lock(state_mutex_);
    return hotkey_ && shortcut_key(*hotkey_) == key;
}

// --- the screenshot shortcut ---

ScreenshotShortcut::ScreenshotShortcut(std::shared_ptr<ShortcutRegistrar> registrar, std::string_view text)
    : registrar_(std::move(registrar)),
      accelerator_(platform::parse_accelerator(text) ? platform::trim_accelerator(text)
                                                     : default_screenshot_shortcut),
      hotkey_(parsed(accelerator_)) {}

base::Status ScreenshotShortcut::arm() {
    std::lock_guard change(change_mutex_);
    platform::Hotkey hotkey;
    std::string accelerator;
    {
        std::lock_guard lock(state_mutex_);
        active_ = true;
        if (registered_) {
            return {};
        }
        hotkey = hotkey_;
        accelerator = accelerator_;
    }
    auto done = registrar_->register_hotkey(hotkey);
    std::lock_guard lock(state_mutex_);
    if (!done) {
        error_ = shortcut_unavailable(accelerator);
        return base::fail(*error_);
    }
    registered_ = true;
    error_.reset();
    return {};
}

void ScreenshotShortcut::disarm() {
    std::lock_guard change(change_mutex_);
    platform::Hotkey hotkey;
    {
        std::lock_guard lock(state_mutex_);
        active_ = false;
        if (!registered_) {
            return;
        }
        // No press matches from here on, even before the system has let go of the key.
        registered_ = false;
        hotkey = hotkey_;
    }
    // A press that still arrives is ignored, as registered_ is false.
    (void)registrar_->unregister_hotkey(hotkey);
}

records::ShortcutStatus ScreenshotShortcut::status() const {
    std::lock_guard lock(state_mutex_);
    return records::ShortcutStatus{accelerator_, registered_, error_};
}

base::Result<records::ShortcutStatus> ScreenshotShortcut::change(std::string_view text,
                                                                 const SaveAccelerator& save) {
    const std::string trimmed(platform::trim_accelerator(text));
    auto hotkey = TRY(platform::parse_accelerator(trimmed));
    std::lock_guard change(change_mutex_);
    platform::Hotkey current;
    bool registered = false;
    {
        std::lock_guard lock(state_mutex_);
        current = hotkey_;
        registered = registered_;
    }
    auto swapped = TRY(register_save_release(*registrar_, registered ? std::optional(current) : std::nullopt,
                                             hotkey, trimmed, save));
    const bool same = !swapped;
    // Only arm and disarm change `active_`, and both wait for the change lock.
    bool active = false;
    {
        std::lock_guard lock(state_mutex_);
        active = active_;
    }
    if (!same && !active) {
        // Disarmed: the probe registration is released again.
        (void)registrar_->unregister_hotkey(hotkey);
    }
    std::lock_guard lock(state_mutex_);
    registered_ = active;
    accelerator_ = trimmed;
    hotkey_ = hotkey;
    error_.reset();
    return records::ShortcutStatus{accelerator_, registered_, error_};
}

bool ScreenshotShortcut::matches(const platform::ShortcutKey& key) const {
    std::unique_lock lock(state_mutex_, std::try_to_lock);
    return lock.owns_lock() && registered_ && shortcut_key(hotkey_) == key;
}

// --- the settings commands' changes ---

namespace {

// Saves the text through one settings update operation and sends no status: the change lock is held
// across the save, and the status reaches the quick-start controller, whose UI lock is held while the
// pill arms the screenshot shortcut through that same change lock. `reached` notes that a save ran.
SaveAccelerator save_quietly(AppCore& core, base::Status (*update)(storage::StoredSettings&, std::string),
                             bool& reached) {
    return [&core, update, &reached](const std::string& accelerator) -> base::Status {
        reached = true;
        TRY(core.stored_settings().update(
            [&](storage::StoredSettings& stored) { return update(stored, accelerator); }));
        return {};
    };
}

// Runs the change, then sends the status, whatever the save's outcome, once every lock is released.
template <typename Manager>
base::Result<records::ShortcutStatus> change_then_notify(Manager& manager, AppCore& core,
                                                         std::string_view text,
                                                         base::Status (*update)(storage::StoredSettings&,
                                                                                std::string)) {
    bool reached = false;
    auto changed = manager.change(text, save_quietly(core, update, reached));
    if (reached) {
        core.notify_status();
    }
    return changed;
}

}  // namespace

base::Result<records::ShortcutStatus> set_quick_shortcut(ShortcutManager& manager, AppCore& core,
                                                         std::string_view text) {
    auto checked =
        check_shortcut_conflict(text, core.settings().screenshotShortcut, "the screenshot shortcut");
    if (!checked) {
        return base::fail(std::move(checked.error()));
    }
    return change_then_notify(manager, core, text, storage::update_settings_shortcut);
}

base::Result<records::ShortcutStatus> set_screenshot_shortcut(ScreenshotShortcut& manager, AppCore& core,
                                                              std::string_view text) {
    TRY(check_shortcut_conflict(text, core.settings().shortcut, "the quick-start shortcut"));
    return change_then_notify(manager, core, text, storage::update_settings_screenshot_shortcut);
}

}  // namespace quorvale::app
