#pragma once

// The application handle without a desktop: windows are records, every request lands in one ordered log,
// events are kept with their payloads, run-on-main runs inline or waits in a queue, dialogs answer from a
// script, and notifications and the clipboard are recorded.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_known_folders.hpp"
#include "platform/shell.hpp"
#include "platform/shell_builder.hpp"

namespace quorvale::testing {

class FakeNotifier final : public platform::Notifier {
public:
    struct Shown {
        std::string title;
        std::string body;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    base::Status show(const std::string& title, const std::string& body) override;
    std::vector<Shown> shown() const;
    void set_failing(bool failing);

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    bool failing_ = false;
};

struct FakeWindow {
    platform::WindowEntry entry;
    bool visible = false;
    bool focused = false;
    bool enabled = true;
    bool minimized = false;
    std::optional<platform::PhysicalPosition> position;
    platform::PhysicalSize outer_size;
};

struct EmittedEvent {
    std::string target;  // a window's label, "*" for every window, "shown" for the windows on the screen
    std::string event;
    std::string payload;
    friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

class FakeShell final : public platform::Shell, public std::enable_shared_from_this<FakeShell> {
public:
    // inline_: run-on-main runs at once. queued: it waits in the queue for run_queued. waited: as queued,
    // and window operations from any thread but the one that chose this mode wait for its next
    // run_queued, as the desktop shell's wait for a busy main thread; a thread that refused such waits
    // fails the test.
    enum class MainThread { inline_, queued, waited };

    FakeShell();

    // --- set by tests ---
    FixedKnownFolders folders;
    FakeNotifier notifications;
    void set_main_thread(MainThread mode);
    void set_monitors(std::vector<platform::Monitor> monitors, std::optional<std::size_t> primary);
    void set_cursor(std::optional<platform::CursorPosition> cursor);
    // The next build of the window with this label fails.
    void fail_create(const std::string& label);
    // Every show of the window fails.
    void fail_show(const std::string& label);
    // The next dialog's answer: the chosen paths (a save dialog takes the first), empty for a cancel.
    void script_dialog(std::vector<std::filesystem::path> answer);
    // Writes a line of the test's own into the log, in order with the shell's.
    void log(std::string line);
    // Called on every window request with its log line, before it is answered.
    void set_observer(std::function<void(const std::string& line)> observer);

    // --- read by tests ---
    std::vector<std::string> log_lines() const;
    std::vector<EmittedEvent> events() const;
    std::vector<EmittedEvent> events_named(const std::string& event) const;
    std::optional<FakeWindow> window(const std::string& label) const;
    std::vector<std::string> window_labels() const;
    std::vector<std::string> visible_windows() const;
    std::optional<int> exit_code() const;
    // The options of every save dialog shown, in order.
    std::vector<platform::SaveDialogOptions> save_dialogs() const;
    std::string clipboard() const;
    // The options of the last save dialog shown.
    std::optional<platform::SaveDialogOptions> last_save_dialog() const;
    std::size_t queued_tasks() const;
    // The tray icon with its current menu and tooltip, once created.
    std::optional<platform::TrayIcon> tray() const;
    // Runs the tasks queued for the main thread, also those they queue; returns how many ran.
    std::size_t run_queued();
    // In queued mode, when no thread is running the queue, runs the task here behind those queued before
    // it, with what they queue meanwhile, as the main loop would: a caller that waits for its task spares
    // the loop's wake-up and its own. Otherwise it goes as run_on_main. Tasks still run one at a time, in
    // the order queued.
    void run_on_main_or_here(std::function<void()> task);
    // As run_on_main_or_here, then waits until `done` holds, serving the queue meanwhile in place of the
    // main loop (which sleeps while such a caller waits) whenever no other thread runs it, until the loop
    // has ended: what a task queues for the caller then costs no hand-over through the main thread. `done`
    // is asked with the shell's lock held, after every task that runs. False when `limit` passed first.
    bool run_on_main_until(std::function<void()> task, const std::function<bool()>& done,
                           std::chrono::steady_clock::time_point limit);
    // The event loop: runs queued tasks until exit() is called; returns the code.
    int run_until_exit();

    // --- the listeners the builder installed ---
    void install(platform::ShellConfig config);
    const platform::ShellConfig& config() const { return config_; }
    // Delivers a window event to the program's window listener, as the main thread would.
    void send_window_event(const std::string& label, platform::WindowEvent event);

    // --- platform::Shell ---
    bool has_window(std::string_view label) override;
    base::Status create_window(const platform::WindowEntry& entry) override;
    base::Status show_window(std::string_view label) override;
    base::Status hide_window(std::string_view label) override;
    base::Status focus_window(std::string_view label) override;
    base::Status unminimize_window(std::string_view label) override;
    base::Status set_window_enabled(std::string_view label, bool enabled) override;
    base::Status centre_window(std::string_view label) override;
    base::Status move_window(std::string_view label, platform::PhysicalPosition position) override;
    base::Status resize_window(std::string_view label, platform::PhysicalSize size) override;
    base::Result<platform::PhysicalSize> window_outer_size(std::string_view label) override;
    base::Result<bool> window_visible(std::string_view label) override;
    base::Result<bool> window_focused(std::string_view label) override;
    base::Status request_window_close(std::string_view label) override;
    base::Status round_window_corners(std::string_view label) override;
    base::Status hold_keyboard(std::string_view label, bool held) override;
    base::Status emit_to(std::string_view label, std::string_view event, std::string_view payload) override;
    base::Status emit_all(std::string_view event, std::string_view payload) override;
    base::Status emit_to_shown(std::string_view event, std::string_view payload) override;
    base::Result<platform::CursorPosition> cursor_position() override;
    base::Result<std::vector<platform::Monitor>> monitors() override;
    base::Result<std::optional<platform::Monitor>> primary_monitor() override;
    void run_on_main(std::function<void()> task) override;
    void exit(int code) override;
    const platform::KnownFolders& known_folders() override { return folders; }
    base::Result<std::vector<std::filesystem::path>> open_dialog(
        const platform::OpenDialogOptions& options) override;
    base::Result<std::optional<std::filesystem::path>> save_dialog(
        const platform::SaveDialogOptions& options) override;
    base::Status set_clipboard_text(std::string_view text) override;
    base::Status set_clipboard_html(std::string_view html, std::string_view alt_text) override;
    platform::Notifier& notifier() override { return notifications; }
    base::Result<bool> autostart_enabled() override;
    base::Status set_autostart(bool enabled) override;
    base::Status register_shortcut(platform::ShortcutKey key) override;
    base::Status unregister_shortcut(platform::ShortcutKey key) override;
    base::Status create_tray(const platform::TrayIcon& icon) override;
    base::Status set_tray_menu(const std::vector<platform::MenuItem>& menu) override;
    base::Status set_tray_tooltip(std::string_view tooltip) override;
    base::Status allow_asset_file(const std::filesystem::path& file) override;
    void hold_asset(const std::filesystem::path& file, platform::HeldAsset asset) override;
    void withdraw_asset(const std::filesystem::path& file) override;

private:
    // Records the request, then acts on the window with the mutex held, or answers window_not_found.
    template <typename Answer, typename Action>
    Answer on_window(std::string_view label, const std::string& line, Action&& action);
    void record(const std::string& line);
    void wait_for_main_thread();
    // Runs the queue with the turn held, until it is empty; returns how many ran.
    std::size_t drain_queue();
    // Drains the queue, lets the turn go and wakes whoever serves a queue that has filled meanwhile.
    std::size_t serve_queue(std::unique_lock<std::recursive_mutex>& turn);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Held by whichever thread runs the queue, so that tasks never run side by side; a task may run the
    // queue itself.
    std::recursive_mutex turn_;
    // A thread is running the queue and looks at it again before it stops: a task queued meanwhile needs
    // no wake-up.
    bool draining_ = false;
    // The callers of run_on_main_until waiting, and their wake-up: while there are any, they serve the
    // queue, not the main loop.
    int helpers_ = 0;
    std::condition_variable helper_wake_;
    std::function<void(const std::string&)> observer_;
    MainThread main_thread_ = MainThread::inline_;
    std::thread::id main_thread_id_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::string> log_;
    std::vector<EmittedEvent> events_;
    std::map<std::string, FakeWindow, std::less<>> windows_;
    std::vector<std::string> creation_order_;
    std::set<std::string, std::less<>> failing_creates_;
    std::set<std::string, std::less<>> failing_shows_;
    std::vector<platform::Monitor> monitors_;
    std::optional<std::size_t> primary_;
    std::optional<platform::CursorPosition> cursor_;
    std::deque<std::vector<std::filesystem::path>> dialog_answers_;
    std::vector<platform::SaveDialogOptions> save_dialogs_;
    std::string clipboard_;
    bool autostart_ = false;
    std::optional<platform::TrayIcon> tray_;
    std::optional<int> exit_code_;
    platform::ShellConfig config_;
};

// Builds the program on a prepared FakeShell: installs the listeners and runs the set-up hook.
class FakeShellBuilder final : public platform::ShellBuilder {
public:
    explicit FakeShellBuilder(std::shared_ptr<FakeShell> shell) : shell_(std::move(shell)) {}

    base::Result<platform::ShellHandle> build(platform::ShellConfig config) override;
    int run(const platform::ShellHandle& app) override;

    const std::shared_ptr<FakeShell>& shell() const { return shell_; }

private:
    std::shared_ptr<FakeShell> shell_;
};

}  // namespace quorvale::testing
