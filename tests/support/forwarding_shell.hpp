/*
 * Wraps one shell in another by passing each call, with its arguments and result, straight to the
 * inner object. Nothing is cached, checked or translated on the way, so errors reach the caller as
 * the inner shell gave them. A derived class changes a single request by overriding it, and calls
 * the version here when it still wants the inner shell to act. The wrapping works in one
 * direction: calls the inner shell makes on itself do not pass through the overrides.
 */
#pragma once

#include <memory>
#include <utility>

#include "platform/shell.hpp"

namespace quorvale::testing {

// A shell that hands every request to another one: a test host derives from it and overrides only what
// it does differently. Its states are its own, not the inner shell's.
//
// Threading: as the inner shell's; it adds no state.
class ForwardingShell : public platform::Shell {
public:
    // The pointer must not be null, as no method tests it before use. Ownership is shared, so the
    // inner shell lives at least as long as this one.
    explicit ForwardingShell(std::shared_ptr<platform::Shell> inner) : inner_(std::move(inner)) {}

    // A host that invents windows of its own has to override this along with the calls that act on
    // them; otherwise the inner shell is asked about labels it does not know.
    bool has_window(std::string_view label) override { return inner_->has_window(label); }
    base::Status create_window(const platform::WindowEntry& entry) override {
        return inner_->create_window(entry);
    }
    base::Status show_window(std::string_view label) override { return inner_->show_window(label); }
    base::Status hide_window(std::string_view label) override { return inner_->hide_window(label); }
    base::Status focus_window(std::string_view label) override { return inner_->focus_window(label); }
    base::Status unminimize_window(std::string_view label) override {
        return inner_->unminimize_window(label);
    }
    base::Status set_window_enabled(std::string_view label, bool enabled) override {
        return inner_->set_window_enabled(label, enabled);
    }
    base::Status centre_window(std::string_view label) override { return inner_->centre_window(label); }
    base::Status move_window(std::string_view label, platform::PhysicalPosition position) override {
        return inner_->move_window(label, position);
    }
    base::Status resize_window(std::string_view label, platform::PhysicalSize size) override {
        return inner_->resize_window(label, size);
    }
    base::Result<platform::PhysicalSize> window_outer_size(std::string_view label) override {
        return inner_->window_outer_size(label);
    }
    base::Result<bool> window_visible(std::string_view label) override {
        return inner_->window_visible(label);
    }
    base::Result<bool> window_focused(std::string_view label) override {
        return inner_->window_focused(label);
    }
    base::Status request_window_close(std::string_view label) override {
        return inner_->request_window_close(label);
    }
    base::Status round_window_corners(std::string_view label) override {
        return inner_->round_window_corners(label);
    }
    base::Status hold_keyboard(std::string_view label, bool held) override {
        return inner_->hold_keyboard(label, held);
    }
    base::Status emit_to(std::string_view label, std::string_view event, std::string_view payload) override {
        return inner_->emit_to(label, event, payload);
    }
    // Goes to the inner emit_all as one call and not through emit_to here, so a host that records
    // events must override each of the emit methods it cares about.
    base::Status emit_all(std::string_view event, std::string_view payload) override {
        return inner_->emit_all(event, payload);
    }
    // The inner shell decides which windows count as shown; overriding window_visible in a derived
    // class does not change that choice.
    base::Status emit_to_shown(std::string_view event, std::string_view payload) override {
        return inner_->emit_to_shown(event, payload);
    }
    base::Result<platform::CursorPosition> cursor_position() override { return inner_->cursor_position(); }
    base::Result<std::vector<platform::Monitor>> monitors() override { return inner_->monitors(); }
    base::Result<std::optional<platform::Monitor>> primary_monitor() override {
        return inner_->primary_monitor();
    }
    // The task is moved on, so an override that wants to run or wrap it must do so before handing
    // it over. When it runs is up to the inner shell.
    void run_on_main(std::function<void()> task) override { inner_->run_on_main(std::move(task)); }
    // Reaches the real inner shell, so a host that should only note the exit code must not call
    // this version.
    void exit(int code) override { inner_->exit(code); }
    // The reference is the inner shell's own, so its lifetime follows that shell's rules, not
    // those of this wrapper; the same goes for notifier.
    const platform::KnownFolders& known_folders() override { return inner_->known_folders(); }
    base::Result<std::vector<std::filesystem::path>> open_dialog(
        const platform::OpenDialogOptions& options) override {
        return inner_->open_dialog(options);
    }
    base::Result<std::optional<std::filesystem::path>> save_dialog(
        const platform::SaveDialogOptions& options) override {
        return inner_->save_dialog(options);
    }
    base::Status set_clipboard_text(std::string_view text) override {
        return inner_->set_clipboard_text(text);
    }
    base::Status set_clipboard_html(std::string_view html, std::string_view alt_text) override {
        return inner_->set_clipboard_html(html, alt_text);
    }
    platform::Notifier& notifier() override { return inner_->notifier(); }
    // Reads from the inner shell, as set_autostart writes to it: override both or neither, so that
    // a value set is the value read back.
    base::Result<bool> autostart_enabled() override { return inner_->autostart_enabled(); }
    base::Status set_autostart(bool enabled) override { return inner_->set_autostart(enabled); }
    // Belongs with unregister_shortcut: a host that keeps registrations to itself must take over
    // both, or the inner shell is told to release a key it was never given.
    base::Status register_shortcut(platform::ShortcutKey key) override {
        return inner_->register_shortcut(key);
    }
    base::Status unregister_shortcut(platform::ShortcutKey key) override {
        return inner_->unregister_shortcut(key);
    }
    base::Status create_tray(const platform::TrayIcon& icon) override { return inner_->create_tray(icon); }
    base::Status set_tray_menu(const std::vector<platform::MenuItem>& menu) override {
        return inner_->set_tray_menu(menu);
    }
    base::Status set_tray_tooltip(std::string_view tooltip) override {
        return inner_->set_tray_tooltip(tooltip);
    }
    base::Status allow_asset_file(const std::filesystem::path& file) override {
        return inner_->allow_asset_file(file);
    }
    // The asset arrives by value and is moved on, so it is empty-handed here afterwards; an
    // override that wants to look at it does so first.
    void hold_asset(const std::filesystem::path& file, platform::HeldAsset asset) override {
        inner_->hold_asset(file, std::move(asset));
    }
    void withdraw_asset(const std::filesystem::path& file) override { inner_->withdraw_asset(file); }

private:
    // Private, so derived classes reach the inner shell through the methods above or through a
    // pointer they keep themselves.
    std::shared_ptr<platform::Shell> inner_;
};

}  // namespace quorvale::testing
