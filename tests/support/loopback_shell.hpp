#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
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
#include "support/forwarding_shell.hpp"

namespace quorvale::testing {

// A test host, never part of the program: the program's pages and the same command and event path as the
// desktop shell, served over HTTP on 127.0.0.1 so that a browser (headless Chromium driven by Playwright)
// can run the real pages against the real core. Windows are records (a FakeShell underneath runs the main
// loop and keeps them, and answers whatever this host does not override); each page that says hello is the
// window whose entry names its page.
//
// Every request needs this run's random token, first as the query parameter "token" (which sets a cookie
// for the rest), and a Host of 127.0.0.1 at the host's port; commands also need that same Origin.
//
// Start at login is the desktop's own: the autostart entry in $XDG_CONFIG_HOME. Global shortcuts are key
// grabs on an X display when the host is given one, else records.
//
// Threading: the server's threads hand everything to the main loop (the FakeShell's queue) and wait for
// its answer; a thread waiting for a command's answer serves the loop's queue itself while the loop is
// free, taking its turn, so that the router still runs one task at a time. The router and the event queues
// belong to the main loop, except that each window's queue of events for its stream has a mutex of its own.
// The key grabs, the asset scope and the clipboard record have a mutex of their own.
class LoopbackShell final : public ForwardingShell,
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

    // --- platform::Shell: what differs from the records underneath ---
    base::Status request_window_close(std::string_view label) override;
    base::Status emit_to(std::string_view label, std::string_view event, std::string_view payload) override;
    base::Status emit_all(std::string_view event, std::string_view payload) override;
    base::Status emit_to_shown(std::string_view event, std::string_view payload) override;
    const platform::KnownFolders& known_folders() override { return known_folders_; }
    base::Result<bool> autostart_enabled() override { return autostart_.enabled(); }
    base::Status set_autostart(bool enabled) override { return autostart_.set(enabled); }
    base::Status register_shortcut(platform::ShortcutKey key) override;
    base::Status unregister_shortcut(platform::ShortcutKey key) override;
    // A press and release of a global shortcut, as the desktop reports one, on the main loop.
    void press_shortcut(platform::ShortcutKey key);
    // Grabs the shortcuts on this display from now on; false when no X server answers there.
    bool grab_shortcuts_on(const std::string& display);
    base::Status allow_asset_file(const std::filesystem::path& file) override;
    void hold_asset(const std::filesystem::path& file, platform::HeldAsset asset) override;
    void withdraw_asset(const std::filesystem::path& file) override;

    // --- platform::PageHost ---
    void send_to_page(std::string_view label, const std::string& delivery) override;
    void invoke_program_command(platform::CommandCall call) override;
    void invoke_shell_command(std::string_view label, std::string_view command,
                              const nlohmann::json& arguments, platform::PageReply reply) override;
    void post_to_main(std::function<void()> task) override { inner_->run_on_main(std::move(task)); }
    // The browser draws every page it holds, whatever the fake window's state.
    bool page_shown(std::string_view) override { return true; }

private:
    LoopbackShell(platform::ShellConfig config, std::shared_ptr<FakeShell> inner);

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
    // The pages' last clipboard write; html null for plain text.
    void keep_clipboard(nlohmann::json html, const std::string& text);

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
    std::uint64_t next_call_ = 1;
    // call id -> where its answer's delivery goes
    std::map<std::uint64_t, std::promise<std::string>> pending_;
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
