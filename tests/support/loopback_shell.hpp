#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "fakes/fake_shell.hpp"
#include "platform/linux/x11_key_grabs.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/asset_scope.hpp"
#include "platform/page_router.hpp"

namespace quorvale::testing {

// A test host, never part of the program: the program's pages and the same command and event path as the
// desktop shell, served over HTTP on 127.0.0.1 so that a browser (headless Chromium driven by Playwright)
// can run the real pages against the real core. Windows are records (a FakeShell underneath runs the main
// loop and keeps them); each page that says hello is the window whose entry names its page.
//
// Every request needs this run's random token, first as the query parameter "token" (which sets a cookie
// for the rest), and a Host of 127.0.0.1 at the host's port; commands also need that same Origin.
//
// Start at login is the desktop's own: the autostart entry in $XDG_CONFIG_HOME. Global shortcuts are key
// grabs on an X display when the host is given one, else records.
//
// Threading: the server's threads hand everything to the main loop (the FakeShell's queue) and wait for
// its answer; the router and the event queues belong to the main loop, except that each window's queue of
// events for its stream has a mutex of its own. The key grabs, the asset scope and the clipboard record have
// a mutex of their own.
class LoopbackShell final : public platform::Shell,
                            public platform::PageHost,
                            public std::enable_shared_from_this<LoopbackShell> {
public:
    explicit LoopbackShell(platform::ShellConfig config);
    ~LoopbackShell() override;

    // Binds to a free port and serves; false when it cannot.
    bool listen();
    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    // "http://127.0.0.1:port/" + page + "?token=...".
    std::string page_address(std::string_view page) const;

    const std::shared_ptr<FakeShell>& records() const { return inner_; }
    int run_loop();

    // --- platform::Shell: windows, monitors and services are the records' ---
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
    base::Status request_window_close(std::string_view label) override;
    base::Status round_window_corners(std::string_view label) override {
        return inner_->round_window_corners(label);
    }
    base::Status hold_keyboard(std::string_view label, bool held) override {
        return inner_->hold_keyboard(label, held);
    }
    base::Status emit_to(std::string_view label, std::string_view event, std::string_view payload) override;
    base::Status emit_all(std::string_view event, std::string_view payload) override;
    base::Status emit_to_shown(std::string_view event, std::string_view payload) override;
    base::Result<platform::CursorPosition> cursor_position() override { return inner_->cursor_position(); }
    base::Result<std::vector<platform::Monitor>> monitors() override { return inner_->monitors(); }
    base::Result<std::optional<platform::Monitor>> primary_monitor() override {
        return inner_->primary_monitor();
    }
    void run_on_main(std::function<void()> task) override { inner_->run_on_main(std::move(task)); }
    void exit(int code) override { inner_->exit(code); }
    const platform::KnownFolders& known_folders() override { return known_folders_; }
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
    base::Status set_clipboard_html(std::string_view html, std::string_view alt) override {
        return inner_->set_clipboard_html(html, alt);
    }
    platform::Notifier& notifier() override { return inner_->notifier(); }
    base::Result<bool> autostart_enabled() override { return autostart_.enabled(); }
    base::Status set_autostart(bool enabled) override { return autostart_.set(enabled); }
    base::Status register_shortcut(platform::ShortcutKey key) override;
    base::Status unregister_shortcut(platform::ShortcutKey key) override;
    // A press and release of a global shortcut, as the desktop reports one, on the main loop.
    void press_shortcut(platform::ShortcutKey key);
    // Grabs the shortcuts on this display from now on; false when no X server answers there.
    bool grab_shortcuts_on(const std::string& display);
    base::Status create_tray(const platform::TrayIcon& icon) override { return inner_->create_tray(icon); }
    base::Status set_tray_menu(const std::vector<platform::MenuItem>& menu) override {
        return inner_->set_tray_menu(menu);
    }
    base::Status set_tray_tooltip(std::string_view tooltip) override {
        return inner_->set_tray_tooltip(tooltip);
    }
    base::Status allow_asset_file(const std::filesystem::path& file) override;

    // --- platform::PageHost ---
    void send_to_page(std::string_view label, const std::string& delivery) override;
    void invoke_program_command(platform::CommandCall call) override;
    void invoke_shell_command(std::string_view label, std::string_view command,
                              const nlohmann::json& arguments, platform::PageReply reply) override;
    void post_to_main(std::function<void()> task) override { inner_->run_on_main(std::move(task)); }
    // The browser draws every page it holds, whatever the fake window's state.
    bool page_shown(std::string_view) override { return true; }

private:
    struct EventStream {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::string> events;
        bool closed = false;
    };

    bool admitted(const httplib::Request& request, bool needs_origin) const;
    void serve(const httplib::Request& request, httplib::Response& response);
    void hello(const httplib::Request& request, httplib::Response& response);
    void invoke(const httplib::Request& request, httplib::Response& response);
    void events(const httplib::Request& request, httplib::Response& response);
    void asset(const httplib::Request& request, httplib::Response& response);
    std::shared_ptr<EventStream> stream_for(const std::string& label);
    std::optional<std::string> label_of_page(std::string_view page) const;

    platform::ShellConfig config_;
    std::shared_ptr<FakeShell> inner_;
    platform::XdgKnownFolders known_folders_;
    platform::XdgAutostart autostart_;
    // The local files the pages may load, served under "/__quorvale/asset/…" as the shell's asset scheme.
    platform::AssetScope assets_;
    // What the pages last wrote to the clipboard, {html, text}, for the test to read back.
    std::mutex clipboard_mutex_;
    nlohmann::json clipboard_ = nullptr;
    std::mutex grabs_mutex_;
    std::optional<platform::X11KeyGrabs> grabs_;
    std::optional<platform::PageRouter> router_;
    std::string token_;
    std::uint16_t port_ = 0;
    httplib::Server server_;
    std::jthread server_thread_;

    std::mutex pending_mutex_;
    std::condition_variable pending_wake_;
    std::uint64_t next_call_ = 1;
    // call id -> the answer's delivery, once it came
    std::map<std::uint64_t, std::optional<std::string>> pending_;
    std::mutex streams_mutex_;
    std::map<std::string, std::shared_ptr<EventStream>, std::less<>> streams_;
    // Whether each window counts as maximized; the main loop's alone, like the router.
    std::map<std::string, bool, std::less<>> maximized_;
};

class LoopbackShellBuilder final : public platform::ShellBuilder {
public:
    base::Result<platform::ShellHandle> build(platform::ShellConfig config) override;
    int run(const platform::ShellHandle& app) override;
    // The host, once a build has succeeded; any thread may wait for it.
    std::shared_ptr<LoopbackShell> wait_for_host();

    // The X display the hosts grab their shortcuts on, set before the program starts; none: records.
    std::optional<std::string> x11_display;

private:
    std::mutex mutex_;
    std::condition_variable built_;
    std::shared_ptr<LoopbackShell> host_;
};

}  // namespace quorvale::testing
