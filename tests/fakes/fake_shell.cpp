/*
 * Imitates the desktop shell in memory, including its main thread and task queue. Calls that act
 * on the shell mostly append a line to the log and then change or read plain fields that tests
 * inspect. Tasks run inline or wait in a queue, which the main loop, a test or a helping thread
 * serves; turn_ lets one thread at a time run tasks, while mutex_ guards the state and is let go
 * around each task. The builder installs the configuration, runs setup, and later runs the loop
 * until an exit code is set.
 */
#include "fakes/fake_shell.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/main_thread_wait.hpp"

namespace quorvale::testing {

namespace {

base::AppError shell_failure(std::string text) {
    return base::AppError(base::AppError::Kind::Io, std::move(text));
}

}  // namespace

base::Status FakeNotifier::show(const std::string& title, const std::string& body) {
    std::lock_guard lock(mutex_);
    if (failing_) {
        return base::fail(shell_failure("no notification service"));
    }
    shown_.push_back({title, body});
    return {};
}

std::vector<FakeNotifier::Shown> FakeNotifier::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void FakeNotifier::set_failing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

FakeShell::FakeShell() {
    // One 1920 × 1080 monitor at the origin, the cursor in its middle.
    platform::Monitor monitor;
    monitor.name = "fake-0";
    monitor.size = {1920, 1080};
    // The work area is 40 pixels shorter than the monitor, so code that mixes up the two sizes
    // gets a different result.
    monitor.work_size = {1920, 1040};
    monitors_ = {monitor};
    primary_ = 0;
    cursor_ = platform::CursorPosition{960, 540};
}

void FakeShell::set_main_thread(MainThread mode) {
    std::lock_guard lock(mutex_);
    main_thread_ = mode;
    // The calling thread becomes the main thread, so call this from the thread that will serve the
    // queue; wait_for_main_thread returns at once there.
    main_thread_id_ = std::this_thread::get_id();
}

void FakeShell::set_monitors(std::vector<platform::Monitor> monitors, std::optional<std::size_t> primary) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
    // The index is not checked here; primary_monitor reports no monitor when it lies outside the
    // list.
    primary_ = primary;
}

void FakeShell::set_cursor(std::optional<platform::CursorPosition> cursor) {
    std::lock_guard lock(mutex_);
    cursor_ = cursor;
}

void FakeShell::fail_create(const std::string& label) {
    std::lock_guard lock(mutex_);
    // Used up by the next create_window for this label, so a second try succeeds.
    failing_creates_.insert(label);
}

void FakeShell::fail_show(const std::string& label) {
    std::lock_guard lock(mutex_);
    // Stays in force, so every later show of this label fails, unlike a scripted creation failure.
    failing_shows_.insert(label);
}

void FakeShell::script_dialog(std::vector<std::filesystem::path> answer) {
    std::lock_guard lock(mutex_);
    // Open and save dialogs take their answers from this one queue, so script them in the order
    // the dialogs will appear. An empty answer stands for a dialog closed without a choice.
    dialog_answers_.push_back(std::move(answer));
}

void FakeShell::log(std::string line) {
    std::lock_guard lock(mutex_);
    // Adds the line without telling the observer, which only record does.
    log_.push_back(std::move(line));
}

void FakeShell::set_observer(std::function<void(const std::string& line)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<std::string> FakeShell::log_lines() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<EmittedEvent> FakeShell::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<EmittedEvent> FakeShell::events_named(const std::string& event) const {
    std::lock_guard lock(mutex_);
    std::vector<EmittedEvent> named;
    for (const EmittedEvent& emitted : events_) {
        if (emitted.event == event) {
            named.push_back(emitted);
        }
    }
    return named;
}

std::optional<FakeWindow> FakeShell::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::string> FakeShell::window_labels() const {
    std::lock_guard lock(mutex_);
    return creation_order_;
}

std::vector<std::string> FakeShell::visible_windows() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> visible;
    // Walks the creation order rather than the map, so the result follows it. Every label listed
    // must be in windows_, or at() throws; create_window adds to both under one lock.
    for (const std::string& label : creation_order_) {
        if (windows_.at(label).visible) {
            visible.push_back(label);
        }
    }
    return visible;
}

std::optional<int> FakeShell::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

std::string FakeShell::clipboard() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
}

std::size_t FakeShell::queued_tasks() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t FakeShell::run_queued() {
    // Blocks while another thread runs the queue. The mutex is recursive, so a task may itself
    // call this on the same thread.
    std::unique_lock turn(turn_);
    return serve_queue(turn);
}

std::size_t FakeShell::serve_queue(std::unique_lock<std::recursive_mutex>& turn) {
    // The turn must be held on entry and is released here. The count includes tasks added by
    // running tasks: two queued tasks, one of which queues another, give 3.
    const std::size_t ran = drain_queue();
    turn.unlock();
    // A caller that found the turn taken while a task waited sleeps until it is told: the turn is let go
    // after the queue was last looked at, so whoever serves the queue looks again now.
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
        (helpers_ > 0 ? helper_wake_ : wake_).notify_all();
    }
    return ran;
}

std::size_t FakeShell::drain_queue() {
    std::size_t ran = 0;
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            // A waiting helper looks whether the task it waits for has run.
            if (ran > 0 && helpers_ > 0) {
                helper_wake_.notify_all();
            }
            if (queue_.empty()) {
                // Cleared under the same lock that found the queue empty. A thread adding a task
                // therefore either sees draining_ set and can rely on this loop to find the task,
                // or sees it clear and wakes someone; no task is left unnoticed between the two.
                draining_ = false;
                return ran;
            }
            draining_ = true;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without mutex_, so the task can call the shell and queue more tasks.
        task();
        ++ran;
    }
}

void FakeShell::run_on_main_or_here(std::function<void()> task) {
    // The turn is only tried, never waited for, while mutex_ is held: the thread that has the turn
    // needs mutex_ to finish, so waiting here would deadlock.
    std::unique_lock turn(turn_, std::defer_lock);
    {
        std::lock_guard lock(mutex_);
        // Once the loop has ended, nothing more runs, as before.
        if (main_thread_ == MainThread::queued && !exit_code_ && turn.try_lock()) {
            // Goes to the back, so tasks queued earlier run first, and the call returns only after
            // the queue is empty.
            queue_.push_back(std::move(task));
            draining_ = true;
        }
    }
    if (!turn) {
        // The task was not moved above when the turn was not taken, so it is still whole here.
        run_on_main(std::move(task));
        return;
    }
    serve_queue(turn);
}

bool FakeShell::run_on_main_until(std::function<void()> task, const std::function<bool()>& done,
                                  std::chrono::steady_clock::time_point limit) {
    {
        // Counted before the task runs, so that what it hands on comes back to this thread.
        std::lock_guard lock(mutex_);
        // While this is above zero, new tasks wake the helpers and the main loop leaves the queue
        // to them.
        ++helpers_;
    }
    run_on_main_or_here(std::move(task));
    std::unique_lock lock(mutex_);
    bool reached = false;
    while (true) {
        // Called with mutex_ held, so done must not call a shell method that takes that lock. It
        // is asked again after each wake, not only when the task has run.
        if (done()) {
            reached = true;
            break;
        }
        if (main_thread_ == MainThread::queued && !exit_code_ && !queue_.empty()) {
            // Tried rather than waited for, as mutex_ is held. If another thread has the turn,
            // this one sleeps, and serve_queue wakes it when tasks are left over.
            std::unique_lock turn(turn_, std::try_to_lock);
            if (turn) {
                // serve_queue takes mutex_ itself, which is not recursive, so it must be free
                // here.
                lock.unlock();
                serve_queue(turn);
                lock.lock();
                continue;
            }
        }
        if (helper_wake_.wait_until(lock, limit) == std::cv_status::timeout) {
            // Asked a last time, because the condition may have become true without a wake.
            reached = done();
            break;
        }
    }
    --helpers_;
    // The main loop serves what is left.
    if (helpers_ == 0 && !queue_.empty()) {
        wake_.notify_all();
    }
    return reached;
}

void FakeShell::wait_for_main_thread() {
    std::unique_lock lock(mutex_);
    // Only the waited mode blocks, and never on the main thread, which would wait for itself.
    if (main_thread_ != MainThread::waited || std::this_thread::get_id() == main_thread_id_) {
        return;
    }
    if (!platform::may_wait_for_main_thread()) {
        // Marks the test as failed but goes on, so the wait below still happens.
        ADD_FAILURE() << "a command worker waits for the main thread";
    }
    auto reached = std::make_shared<bool>(false);
    // A marker at the back of the queue: once it runs, the tasks queued before it have been taken
    // up too. It sets the flag under mutex_, where the waiter reads it, so the wake cannot be
    // missed.
    queue_.push_back([this, reached] {
        std::lock_guard turn(mutex_);
        *reached = true;
        wake_.notify_all();
    });
    wake_.notify_all();
    // Releases mutex_ while sleeping, so the marker can run. There is no time limit: some thread
    // must serve the queue.
    wake_.wait(lock, [&] { return *reached; });
}

int FakeShell::run_until_exit() {
    while (true) {
        // Run again after an exit code appears, so tasks still queued at that point run before the
        // loop returns. If another thread has the turn, this blocks until it is done.
        run_queued();
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return exit_code_.has_value() || (!queue_.empty() && helpers_ == 0); });
        // Another thread running the queue finishes first.
        if (exit_code_ && queue_.empty() && !draining_) {
            return *exit_code_;
        }
    }
}

void FakeShell::install(platform::ShellConfig config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

void FakeShell::send_window_event(const std::string& label, platform::WindowEvent event) {
    // The handler runs on the calling thread without mutex_, so it may call back into the shell.
    // shared_from_this needs the shell to be owned by a shared_ptr.
    if (config_.window_event) {
        config_.window_event(shared_from_this(), label, event);
    }
}

void FakeShell::record(const std::string& line) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(line);
        // Copied so that it can be called after the lock is let go; an observer may then call the
        // shell or replace itself.
        observer = observer_;
    }
    if (observer) {
        observer(line);
    }
}

bool FakeShell::has_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

base::Status FakeShell::create_window(const platform::WindowEntry& entry) {
    // Logged before the lock is taken, because record locks the same mutex. The other methods that
    // log keep this order, and failed calls are therefore logged too.
    record("create " + entry.label);
    std::lock_guard lock(mutex_);
    if (failing_creates_.erase(entry.label) > 0) {
        return base::fail(shell_failure("could not build " + entry.label));
    }
    FakeWindow window;
    window.entry = entry;
    window.visible = entry.visible;
    // Physical size at scale 1.
    window.outer_size = {static_cast<std::uint32_t>(entry.size.width),
                         static_cast<std::uint32_t>(entry.size.height)};
    windows_.insert_or_assign(entry.label, window);
    creation_order_.push_back(entry.label);
    return {};
}

template <typename Answer, typename Action>
Answer FakeShell::on_window(std::string_view label, const std::string& line, Action&& action) {
    // Must come before the lock, since the main thread needs mutex_ to reach the marker. The line
    // is logged even when the label turns out to be unknown.
    wait_for_main_thread();
    record(line);
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) {
        return base::fail(platform::window_not_found(label));
    }
    // The action runs with mutex_ held, so it may touch the shell's fields but must not call
    // methods that lock.
    return std::forward<Action>(action)(found->second);
}

base::Status FakeShell::show_window(std::string_view label) {
    return on_window<base::Status>(
        label, fmt::format("show {}", label), [&](FakeWindow& window) -> base::Status {
            // A scripted failure leaves the window's visibility unchanged.
            if (failing_shows_.contains(label)) {
                return base::fail(shell_failure(fmt::format("could not show {}", label)));
            }
            window.visible = true;
            return {};
        });
}

base::Status FakeShell::hide_window(std::string_view label) {
    return on_window<base::Status>(label, fmt::format("hide {}", label),
                                   [](FakeWindow& window) -> base::Status {
                                       window.visible = false;
                                       // A hidden window loses the focus, and no other window
                                       // gains it.
                                       window.focused = false;
                                       return {};
                                   });
}

base::Status FakeShell::focus_window(std::string_view label) {
    return on_window<base::Status>(label, fmt::format("focus {}", label),
                                   [this](FakeWindow& window) -> base::Status {
                                       // Cleared everywhere first, so at most one window has the
                                       // focus.
                                       for (auto& [name, other] : windows_) {
                                           other.focused = false;
                                       }
                                       window.focused = true;
                                       return {};
                                   });
}

base::Status FakeShell::unminimize_window(std::string_view label) {
    return on_window<base::Status>(label, fmt::format("unminimize {}", label),
                                   [](FakeWindow& window) -> base::Status {
                                       window.minimized = false;
                                       return {};
                                   });
}

base::Status FakeShell::set_window_enabled(std::string_view label, bool enabled) {
    return on_window<base::Status>(label, fmt::format("{} {}", enabled ? "enable" : "disable", label),
                                   [enabled](FakeWindow& window) -> base::Status {
                                       window.enabled = enabled;
                                       return {};
                                   });
}

base::Status FakeShell::centre_window(std::string_view label) {
    // Only logged; the stored position does not change, so tests look for the line.
    return on_window<base::Status>(label, fmt::format("centre {}", label),
                                   [](FakeWindow&) -> base::Status { return {}; });
}

base::Status FakeShell::move_window(std::string_view label, platform::PhysicalPosition position) {
    return on_window<base::Status>(label, fmt::format("move {} {},{}", label, position.x, position.y),
                                   [position](FakeWindow& window) -> base::Status {
                                       window.position = position;
                                       return {};
                                   });
}

base::Status FakeShell::resize_window(std::string_view label, platform::PhysicalSize size) {
    return on_window<base::Status>(label, fmt::format("resize {} {}x{}", label, size.width, size.height),
                                   [size](FakeWindow& window) -> base::Status {
                                       window.outer_size = size;
                                       return {};
                                   });
}

base::Result<platform::PhysicalSize> FakeShell::window_outer_size(std::string_view label) {
    // Queries are logged with a question mark, as in "size? main", which sets them apart from
    // changes.
    return on_window<base::Result<platform::PhysicalSize>>(
        label, fmt::format("size? {}", label),
        [](FakeWindow& window) -> base::Result<platform::PhysicalSize> { return window.outer_size; });
}

base::Result<bool> FakeShell::window_visible(std::string_view label) {
    return on_window<base::Result<bool>>(
        label, fmt::format("visible? {}", label),
        [](FakeWindow& window) -> base::Result<bool> { return window.visible; });
}

base::Result<bool> FakeShell::window_focused(std::string_view label) {
    return on_window<base::Result<bool>>(
        label, fmt::format("focused? {}", label),
        [](FakeWindow& window) -> base::Result<bool> { return window.focused; });
}

base::Status FakeShell::request_window_close(std::string_view label) {
    auto found = on_window<base::Status>(label, fmt::format("close {}", label),
                                         [](FakeWindow&) -> base::Status { return {}; });
    if (!found) {
        return found;
    }
    // Sent after on_window has released mutex_, so the handler can act on the window. Nothing is
    // closed here; that is left to the handler.
    send_window_event(std::string(label), {platform::WindowEvent::Kind::close_requested});
    return {};
}

base::Status FakeShell::round_window_corners(std::string_view label) {
    return on_window<base::Status>(label, fmt::format("round {}", label),
                                   [](FakeWindow&) -> base::Status { return {}; });
}

base::Status FakeShell::hold_keyboard(std::string_view label, bool held) {
    return on_window<base::Status>(label, fmt::format("{} keyboard {}", held ? "hold" : "release", label),
                                   [](FakeWindow&) -> base::Status { return {}; });
}

base::Status FakeShell::emit_to(std::string_view label, std::string_view event, std::string_view payload) {
    record(fmt::format("emit {} {} {}", label, event, payload));
    std::lock_guard lock(mutex_);
    // An event for an unknown window is logged but not added to events_.
    if (!windows_.contains(label)) {
        return base::fail(platform::window_not_found(label));
    }
    events_.push_back({std::string(label), std::string(event), std::string(payload)});
    return {};
}

base::Status FakeShell::emit_all(std::string_view event, std::string_view payload) {
    record(fmt::format("emit * {} {}", event, payload));
    std::lock_guard lock(mutex_);
    // Stored once under the label "*", not once for each window, so events_named finds a single
    // entry.
    events_.push_back({"*", std::string(event), std::string(payload)});
    return {};
}

base::Status FakeShell::emit_to_shown(std::string_view event, std::string_view payload) {
    record(fmt::format("emit shown {} {}", event, payload));
    std::lock_guard lock(mutex_);
    // Stored under the label "shown" without looking at which windows are visible.
    events_.push_back({"shown", std::string(event), std::string(payload)});
    return {};
}

base::Result<platform::CursorPosition> FakeShell::cursor_position() {
    std::lock_guard lock(mutex_);
    if (!cursor_) {
        return base::fail(shell_failure("no pointer"));
    }
    return *cursor_;
}

base::Result<std::vector<platform::Monitor>> FakeShell::monitors() {
    std::lock_guard lock(mutex_);
    return monitors_;
}

base::Result<std::optional<platform::Monitor>> FakeShell::primary_monitor() {
    std::lock_guard lock(mutex_);
    // No primary monitor is a valid, empty answer rather than an error. With two monitors, an
    // index of 2 is out of range and gives the same.
    if (!primary_ || *primary_ >= monitors_.size()) {
        return std::optional<platform::Monitor>();
    }
    return std::optional<platform::Monitor>(monitors_[*primary_]);
}

void FakeShell::run_on_main(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (main_thread_ == MainThread::inline_) {
        // Let go first, since the task may call the shell and lock mutex_ again.
        lock.unlock();
        task();
        return;
    }
    queue_.push_back(std::move(task));
    // The thread running the queue looks at it again before it clears draining_, so it finds this
    // task without a wake.
    if (draining_) {
        return;
    }
    // Woken after the lock is let go, so that the thread woken does not wait for it at once.
    std::condition_variable& wake = helpers_ > 0 ? helper_wake_ : wake_;
    lock.unlock();
    wake.notify_all();
}

void FakeShell::exit(int code) {
    record(fmt::format("exit {}", code));
    std::lock_guard lock(mutex_);
    // The first code wins: exit(3) followed by exit(5) ends the loop with 3.
    if (!exit_code_) {
        exit_code_ = code;
    }
    wake_.notify_all();
}

base::Result<std::vector<std::filesystem::path>> FakeShell::open_dialog(
    const platform::OpenDialogOptions& options) {
    record("open-dialog " + options.title);
    std::lock_guard lock(mutex_);
    // With no scripted answer the dialog succeeds with no files chosen.
    if (dialog_answers_.empty()) {
        return std::vector<std::filesystem::path>{};
    }
    auto answer = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
    return answer;
}

base::Result<std::optional<std::filesystem::path>> FakeShell::save_dialog(
    const platform::SaveDialogOptions& options) {
    record("save-dialog " + options.title);
    std::lock_guard lock(mutex_);
    // Kept even when no answer is scripted, so tests can check what was asked for.
    save_dialogs_.push_back(options);
    if (dialog_answers_.empty()) {
        return std::optional<std::filesystem::path>();
    }
    auto answer = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
    if (answer.empty()) {
        return std::optional<std::filesystem::path>();
    }
    // Only the first path counts: an answer of a.txt and b.txt saves to a.txt.
    return std::optional<std::filesystem::path>(answer.front());
}

std::optional<platform::SaveDialogOptions> FakeShell::last_save_dialog() const {
    std::lock_guard lock(mutex_);
    if (save_dialogs_.empty()) {
        return std::nullopt;
    }
    return save_dialogs_.back();
}

base::Status FakeShell::set_clipboard_text(std::string_view text) {
    record("clipboard text");
    std::lock_guard lock(mutex_);
    clipboard_ = std::string(text);
    return {};
}

base::Status FakeShell::set_clipboard_html(std::string_view html, std::string_view) {
    record("clipboard html");
    std::lock_guard lock(mutex_);
    // Replaces plain text set earlier, as both share one field; the second argument is not kept.
    clipboard_ = std::string(html);
    return {};
}

base::Result<bool> FakeShell::autostart_enabled() {
    std::lock_guard lock(mutex_);
    return autostart_;
}

base::Status FakeShell::set_autostart(bool enabled) {
    record(fmt::format("autostart {}", enabled));
    std::lock_guard lock(mutex_);
    autostart_ = enabled;
    return {};
}

base::Status FakeShell::register_shortcut(platform::ShortcutKey key) {
    // Only logged as modifiers and keysym; registering the same key twice succeeds.
    record(fmt::format("register-shortcut {}:{}", key.modifiers, key.keysym));
    return {};
}

base::Status FakeShell::unregister_shortcut(platform::ShortcutKey key) {
    record(fmt::format("unregister-shortcut {}:{}", key.modifiers, key.keysym));
    return {};
}

base::Status FakeShell::create_tray(const platform::TrayIcon& icon) {
    record("tray " + icon.id);
    std::lock_guard lock(mutex_);
    // One icon at most; a second is refused and the first stays unchanged.
    if (tray_) {
        return base::fail(shell_failure("the tray icon exists already"));
    }
    tray_ = icon;
    return {};
}

base::Status FakeShell::set_tray_menu(const std::vector<platform::MenuItem>& menu) {
    record(fmt::format("tray-menu {}", menu.size()));
    std::lock_guard lock(mutex_);
    if (!tray_) {
        return base::fail(shell_failure("there is no tray icon"));
    }
    tray_->menu = menu;
    return {};
}

base::Status FakeShell::set_tray_tooltip(std::string_view tooltip) {
    record(fmt::format("tray-tooltip {}", tooltip));
    std::lock_guard lock(mutex_);
    if (!tray_) {
        return base::fail(shell_failure("there is no tray icon"));
    }
    tray_->tooltip = std::string(tooltip);
    return {};
}

std::optional<platform::TrayIcon> FakeShell::tray() const {
    std::lock_guard lock(mutex_);
    return tray_;
}

std::vector<platform::SaveDialogOptions> FakeShell::save_dialogs() const {
    std::lock_guard lock(mutex_);
    return save_dialogs_;
}

base::Status FakeShell::allow_asset_file(const std::filesystem::path& file) {
    record("asset " + file.string());
    return {};
}

void FakeShell::hold_asset(const std::filesystem::path& file, platform::HeldAsset asset) {
    // Records the path, type and byte count but does not keep the asset. The bytes pointer must
    // not be null.
    record("hold " + file.string() + " " + asset.content_type + " " + std::to_string(asset.bytes->size()));
}

void FakeShell::withdraw_asset(const std::filesystem::path& file) {
    record("withdraw " + file.string());
}

base::Result<platform::ShellHandle> FakeShellBuilder::build(platform::ShellConfig config) {
    // Installed before setup runs, so window events sent during setup already reach the configured
    // handler.
    shell_->install(std::move(config));
    platform::ShellHandle handle = shell_;
    if (shell_->config().setup) {
        if (auto ready = shell_->config().setup(handle); !ready) {
            // The states are emptied before the error is passed on, so a failed build leaves none
            // behind.
            shell_->states().clear();
            return base::fail(std::move(ready.error()));
        }
    }
    return handle;
}

int FakeShellBuilder::run(const platform::ShellHandle& app) {
    // Taken before the hook runs, so an exit call made by the hook does not change the result.
    const int code = shell_->run_until_exit();
    if (shell_->config().exit_hook) {
        shell_->config().exit_hook(app);
    }
    return code;
}

}  // namespace quorvale::testing
