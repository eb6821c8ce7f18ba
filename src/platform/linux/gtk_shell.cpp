#include "platform/linux/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/startup_mark.hpp"
#include "platform/linux/appindicator_tray.hpp"
#include "platform/linux/glib_ptr.hpp"
#include "platform/linux/gpu_render_node.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/gtk_dialogs.hpp"
#include "platform/linux/gtk_edit_menu.hpp"
#include "platform/linux/gtk_file_drop.hpp"
#include "platform/linux/gtk_page_schemes.hpp"
#include "platform/linux/gtk_page_view.hpp"
#include "platform/linux/gtk_picture_layer.hpp"
#include "platform/linux/gtk_pointer_refresh.hpp"
#include "platform/linux/gtk_shell_commands.hpp"
#include "platform/linux/gtk_web_view.hpp"
#include "platform/linux/gtk_window_geometry.hpp"
#include "platform/linux/gtk_window_look.hpp"
#include "platform/linux/libnotify_notifier.hpp"
#include "platform/linux/main_queue.hpp"
#include "platform/linux/page_load_gate.hpp"
#include "platform/linux/quit_signals.hpp"
#include "platform/linux/software_drawing.hpp"
#include "platform/linux/x11_input_focus.hpp"
#include "platform/linux/x11_shortcut_service.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/page_message_reader.hpp"
#include "platform/page_messages.hpp"
#include "platform/page_router.hpp"

namespace quorvale::platform {

namespace {

base::AppError shell_error(std::string text) {
    return base::AppError(base::AppError::Kind::Io, std::move(text));
}

base::AppError shell_stopped() {
    return shell_error("the desktop shell has stopped");
}

// The X display GTK runs on; none in a Wayland session, where no program may grab keys for itself.
std::optional<std::string> x11_display_name() {
    GdkDisplay* display = gdk_display_get_default();
    // By the type's name: the X11 header would bring Xlib's macros into this file.
    if (display == nullptr || std::string_view(G_OBJECT_TYPE_NAME(display)) != "GdkX11Display") {
        return std::nullopt;
    }
    return std::string(gdk_display_get_name(display));
}

// One window of the program: its entry, the GTK window and the page's webview. A window created hidden
// while the pages are held has neither until it is first needed or the held pages load.
struct PageWindow {
    class GtkShell* shell = nullptr;
    WindowEntry entry;
    GtkWidget* window = nullptr;  // owned by GTK as a toplevel; destroyed with the record
    WebKitWebView* view = nullptr;
    GtkWidget* picture = nullptr;  // the drawing area under the view, of a window that has one
    GObjectPtr<WebKitUserContentManager> content;
    // What every message of the window's own bridge starts with: its token, which only the bridge in the
    // top frame knows.
    std::string message_start;
    // Of the page the others wait for: whether its view drew since the page's load was committed, and
    // whether that load has finished.
    bool drawn_since_commit = false;
    bool page_loaded = false;
    // Off while another window holds the user (the settings over the main window): keys go nowhere, and
    // presses reach only the page, whose veil answers them.
    bool input_enabled = true;
    // The window holds an active grab of the keyboard.
    bool keyboard_held = false;
    // The window has held the focus since it was last hidden: only then can it lose the focus.
    bool focused_since_shown = false;

    PageWindow() = default;
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;
    ~PageWindow() {
        if (content) {
            g_signal_handlers_disconnect_by_data(content.get(), this);
        }
        if (window != nullptr) {
            g_signal_handlers_disconnect_by_data(window, this);
            if (view != nullptr) {
                g_signal_handlers_disconnect_by_data(view, this);
            }
            gtk_widget_destroy(window);
        }
    }
};

class GtkShell final : public Shell, public PageHost, public std::enable_shared_from_this<GtkShell> {
public:
    explicit GtkShell(ShellConfig config)
        : config_(std::move(config)),
          schemes_(config_.context.assets, config_.context.content_security_policy),
          folders_(XdgEnvironment::from_process()),
          shortcuts_(x11_display_name(),
                     [this](ShortcutKey key, ShortcutState state) {
                         if (config_.shortcut_event) {
                             config_.shortcut_event(shared_from_this(), key, state);
                         }
                     }),
          notifier_(make_libnotify_notifier()),
          composited_pages_(has_usable_render_node(dri_device_folder)),
          pictures_under_pages_(compositing_renderer_on()) {}

    ~GtkShell() override { teardown(); }

    base::Status start() {
        context_.reset(webkit_web_context_new());
        base::startup_mark("web-context");
        schemes_.serve(context_.get());
        router_.emplace(config_.context.capability, std::weak_ptr<PageHost>(shared_from_this()));
        reader_.emplace([this](std::string label, PageMessageReader::Read message) {
            auto read = std::make_shared<PageMessageReader::Read>(std::move(message));
            queue_.post([this, label = std::move(label), read] {
                if (router_) {
                    router_->route(label, std::move(*read));
                }
            });
        });
        if (config_.quit_requested) {
            quit_signals_.emplace([this] { config_.quit_requested(shared_from_this()); });
        }
        return {};
    }

    // Set-up has ended: the held pages load unless a window shown during it is still loading its own.
    void finish_set_up();

    // Destroys the windows and the web context; on the main thread, once.
    void teardown() {
        quit_signals_.reset();
        reader_.reset();
        queue_.stop();
        tray_.reset();
        windows_.clear();
        if (context_) {
            context_.reset();
            g_main_context_release(g_main_context_default());
        }
    }

    int run_loop() {
        if (!exit_code_) {
            running_ = true;
            gtk_main();
            running_ = false;
        }
        if (config_.exit_hook) {
            config_.exit_hook(shared_from_this());
        }
        teardown();
        return exit_code_.value_or(0);
    }

    // --- Shell: windows ---
    bool has_window(std::string_view label) override {
        return queue_.call([&] { return windows_.contains(label); }).value_or(false);
    }

    base::Status create_window(const WindowEntry& entry) override {
        return on_main([&]() -> base::Status { return build_window(entry); });
    }

    base::Status show_window(std::string_view label) override {
        return with_window(label, [this](PageWindow& w) {
            // Mapped first: starting a first page's load launches the web processes, which takes a while.
            gtk_widget_show(w.window);
            gdk_display_flush(gdk_display_get_default());
            if (gate_.loads_when_shown(w.entry.label)) {
                load_page(w);
            }
        });
    }
    base::Status hide_window(std::string_view label) override {
        return with_made_window(label, {}, [this](PageWindow& w) -> base::Status {
            release_keyboard(w);
            gtk_widget_hide(w.window);
            // Once the server has unmapped it, the window is in no picture of the screen taken after.
            gdk_display_sync(gdk_display_get_default());
            w.focused_since_shown = false;
            page_settled(w);
            return {};
        });
    }
    base::Status focus_window(std::string_view label) override {
        return with_window(label, [](PageWindow& w) { gtk_window_present(GTK_WINDOW(w.window)); });
    }
    base::Status unminimize_window(std::string_view label) override {
        return with_window(label, [](PageWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
    }
    base::Status set_window_enabled(std::string_view label, bool enabled) override {
        // Not made insensitive: the page must still see a press on its veil, to bring the other window
        // forward.
        return with_window(label, [enabled](PageWindow& w) { w.input_enabled = enabled; });
    }
    base::Status centre_window(std::string_view label) override {
        return with_window(label, [](PageWindow& w) { centre_window_on_monitor(GTK_WINDOW(w.window)); });
    }
    base::Status move_window(std::string_view label, PhysicalPosition position) override {
        return with_window(label,
                           [position](PageWindow& w) { move_window_to(GTK_WINDOW(w.window), position); });
    }
    base::Status resize_window(std::string_view label, PhysicalSize size) override {
        return with_window(label, [size](PageWindow& w) {
            resize_window_to(GTK_WINDOW(w.window), size, w.entry.resizable);
            if (gtk_widget_get_visible(w.window) == FALSE) {
                lay_out_hidden_window(GTK_WINDOW(w.window), size);
            }
        });
    }
    base::Result<PhysicalSize> window_outer_size(std::string_view label) override {
        return with_window_value<PhysicalSize>(
            label, [](PageWindow& w) { return platform::window_outer_size(GTK_WINDOW(w.window)); });
    }
    base::Result<bool> window_visible(std::string_view label) override {
        return with_made_window<bool>(
            label, false, [](PageWindow& w) { return gtk_widget_get_visible(w.window) != FALSE; });
    }
    base::Result<bool> window_focused(std::string_view label) override {
        return with_made_window<bool>(
            label, false, [](PageWindow& w) { return gtk_window_is_active(GTK_WINDOW(w.window)) != FALSE; });
    }
    base::Status request_window_close(std::string_view label) override {
        return with_window(label, [](PageWindow& w) { gtk_window_close(GTK_WINDOW(w.window)); });
    }
    base::Status round_window_corners(std::string_view label) override {
        // X11 window managers draw no corner preference of ours; the call is harmless.
        return with_made_window(label, {}, [](PageWindow&) -> base::Status { return {}; });
    }
    base::Status hold_keyboard(std::string_view label, bool held) override {
        return with_made_window(label, {}, [held](PageWindow& w) -> base::Status {
            if (!held) {
                release_keyboard(w);
                return {};
            }
            if (w.keyboard_held) {
                return {};
            }
            GdkWindow* surface = gtk_widget_get_window(w.window);
            GdkDisplay* display = gdk_display_get_default();
            GdkSeat* seat = display == nullptr ? nullptr : gdk_display_get_default_seat(display);
            if (surface == nullptr || seat == nullptr || !gtk_widget_get_visible(w.window)) {
                return base::fail(shell_error("the window is not shown"));
            }
            const GdkGrabStatus grabbed = gdk_seat_grab(seat, surface, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE,
                                                        nullptr, nullptr, nullptr, nullptr);
            if (grabbed != GDK_GRAB_SUCCESS) {
                return base::fail(shell_error("another program holds the keyboard"));
            }
            w.keyboard_held = true;
            return {};
        });
    }

    // --- Shell: events ---
    base::Status emit_to(std::string_view label, std::string_view event, std::string_view payload) override {
        return queue_emit(std::string(label), event, payload);
    }
    base::Status emit_all(std::string_view event, std::string_view payload) override {
        return queue_emit(std::nullopt, event, payload);
    }
    base::Status emit_to_shown(std::string_view event, std::string_view payload) override {
        return queue_emit(std::nullopt, event, payload, EventReach::shown_listeners);
    }

    // --- Shell: monitors ---
    base::Result<CursorPosition> cursor_position() override {
        return on_main([] { return pointer_on_screen(); });
    }
    base::Result<std::vector<Monitor>> monitors() override {
        return on_main([]() -> base::Result<std::vector<Monitor>> { return screen_monitors(); });
    }
    base::Result<std::optional<Monitor>> primary_monitor() override {
        return on_main([]() -> base::Result<std::optional<Monitor>> { return screen_primary_monitor(); });
    }

    // --- Shell: the loop ---
    void run_on_main(std::function<void()> task) override { queue_.post(std::move(task)); }

    void exit(int code) override {
        queue_.post([this, code] {
            if (!exit_code_) {
                exit_code_ = code;
            }
            if (running_) {
                gtk_main_quit();
            }
        });
    }

    const KnownFolders& known_folders() override { return folders_; }

    // --- Shell: desktop services ---
    base::Result<std::vector<std::filesystem::path>> open_dialog(const OpenDialogOptions& options) override {
        return on_main([&] {
            prefer_dark_theme();
            return run_open_dialog(parent_of(options.parent_window), options);
        });
    }
    base::Result<std::optional<std::filesystem::path>> save_dialog(
        const SaveDialogOptions& options) override {
        return on_main([&] {
            prefer_dark_theme();
            return run_save_dialog(parent_of(options.parent_window), options);
        });
    }
    base::Status set_clipboard_text(std::string_view text) override {
        return on_main([&]() -> base::Status {
            write_clipboard_text(text);
            return {};
        });
    }
    base::Status set_clipboard_html(std::string_view html, std::string_view alt_text) override {
        return on_main([&]() -> base::Status {
            write_clipboard_html(html, alt_text);
            return {};
        });
    }
    Notifier& notifier() override { return *notifier_; }
    base::Result<bool> autostart_enabled() override { return autostart_.enabled(); }
    base::Status set_autostart(bool enabled) override { return autostart_.set(enabled); }

    base::Status register_shortcut(ShortcutKey key) override {
        return on_main([&] { return shortcuts_.register_key(key); });
    }
    base::Status unregister_shortcut(ShortcutKey key) override {
        return on_main([&] { return shortcuts_.unregister_key(key); });
    }
    base::Status create_tray(const TrayIcon& icon) override {
        return on_main([&]() -> base::Status {
            if (tray_) {
                return base::fail(shell_error("the tray icon exists already"));
            }
            auto made = AppIndicatorTray::create(icon, [this](std::string_view id) {
                if (config_.menu_event) {
                    config_.menu_event(shared_from_this(), id);
                }
            });
            if (!made) {
                return base::fail(std::move(made.error()));
            }
            tray_ = std::move(*made);
            return {};
        });
    }
    base::Status set_tray_menu(const std::vector<MenuItem>& menu) override {
        return with_tray([&](AppIndicatorTray& tray) { tray.set_menu(menu); });
    }
    base::Status set_tray_tooltip(std::string_view tooltip) override {
        return with_tray([&](AppIndicatorTray& tray) { tray.set_tooltip(std::string(tooltip)); });
    }

    base::Status allow_asset_file(const std::filesystem::path& file) override {
        return schemes_.scope().allow(file);
    }
    void hold_asset(const std::filesystem::path& file, HeldAsset asset) override {
        schemes_.scope().hold(file, std::move(asset));
    }
    void withdraw_asset(const std::filesystem::path& file) override { schemes_.scope().withdraw(file); }

    bool show_picture_under_page(std::string_view label, const CapturedImage& picture) override {
        if (!pictures_under_pages_) {
            return false;
        }
        // Converted on the caller's thread: the main thread only hands the surface over.
        CairoSurfacePtr surface = picture_surface(picture);
        if (!surface) {
            return false;
        }
        return queue_
            .call([&] {
                auto found = windows_.find(label);
                if (found == windows_.end()) {
                    return false;
                }
                GtkWidget* layer = make_widgets(*found->second).picture;
                if (layer != nullptr) {
                    set_layer_picture(layer, std::move(surface));
                }
                return layer != nullptr;
            })
            .value_or(false);
    }
    void clear_picture_under_page(std::string_view label) override {
        queue_.post([this, label = std::string(label)] {
            auto found = windows_.find(label);
            if (found != windows_.end() && found->second->picture != nullptr) {
                set_layer_picture(found->second->picture, nullptr);
            }
        });
    }

    // --- PageHost ---
    void send_to_page(std::string_view label, const std::string& delivery) override {
        auto found = windows_.find(label);
        if (found == windows_.end() || found->second->view == nullptr) {
            return;
        }
        // A script of its own rather than a call with arguments: no function is made and awaited for each of
        // a dozen level readings a second, and the message is read as JSON still.
        const std::string script =
            "window.__quorvaleDeliver && window.__quorvaleDeliver(JSON.parse(" + json_text(delivery) + "));";
        webkit_web_view_evaluate_javascript(found->second->view, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    void invoke_program_command(CommandCall call) override {
        if (config_.invoke) {
            config_.invoke(shared_from_this(), std::move(call));
        } else {
            call.reply(false, json_text("unknown command " + call.command));
        }
    }

    void invoke_shell_command(std::string_view label, std::string_view command,
                              const nlohmann::json& arguments, PageReply reply) override;

    void post_to_main(std::function<void()> task) override { queue_.post(std::move(task)); }

    bool page_shown(std::string_view label) override {
        auto found = windows_.find(label);
        if (found == windows_.end() || found->second->window == nullptr ||
            gtk_widget_get_visible(found->second->window) == FALSE) {
            return false;
        }
        GdkWindow* native = gtk_widget_get_window(found->second->window);
        return native == nullptr || (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) == 0;
    }

    // The window's view, made now if need be; null when there is no such window. Main thread.
    WebKitWebView* page_view(std::string_view label) {
        auto found = windows_.find(label);
        return found == windows_.end() ? nullptr : make_widgets(*found->second).view;
    }

private:
    template <typename Function>
    auto on_main(Function&& function) -> std::invoke_result_t<Function> {
        auto answer = queue_.call(std::forward<Function>(function));
        if (!answer) {
            return base::fail(shell_stopped());
        }
        return std::move(*answer);
    }

    template <typename Action>
    base::Status with_window(std::string_view label, Action&& action) {
        return on_main([&]() -> base::Status {
            auto found = windows_.find(label);
            if (found == windows_.end()) {
                return base::fail(window_not_found(label));
            }
            action(make_widgets(*found->second));
            return {};
        });
    }

    // As with_window, but a window whose widgets are not made yet answers `unmade` (it has never been
    // shown) rather than being made for the question.
    template <typename Value = void, typename Action>
    base::Result<Value> with_made_window(std::string_view label, base::Result<Value> unmade,
                                         Action&& action) {
        return on_main([&]() -> base::Result<Value> {
            auto found = windows_.find(label);
            if (found == windows_.end()) {
                return base::fail(window_not_found(label));
            }
            if (found->second->window == nullptr) {
                return unmade;
            }
            return action(*found->second);
        });
    }

    template <typename Action>
    base::Status with_tray(Action&& action) {
        return on_main([&]() -> base::Status {
            if (!tray_) {
                return base::fail(shell_error("there is no tray icon"));
            }
            action(*tray_);
            return {};
        });
    }

    template <typename Value, typename Action>
    base::Result<Value> with_window_value(std::string_view label, Action&& action) {
        return on_main([&]() -> base::Result<Value> {
            auto found = windows_.find(label);
            if (found == windows_.end()) {
                return base::fail(window_not_found(label));
            }
            return action(make_widgets(*found->second));
        });
    }

    base::Status queue_emit(std::optional<std::string> target, std::string_view event,
                            std::string_view payload, EventReach reach = EventReach::listeners) {
        if (!is_json(payload)) {
            return base::fail(shell_error("the event's payload is not JSON"));
        }
        const bool queued = queue_.post([this, target = std::move(target), event = std::string(event),
                                         payload = std::string(payload), reach] {
            if (router_) {
                router_->emit(target ? std::optional<std::string_view>(*target) : std::nullopt, event,
                              payload, reach);
            }
        });
        if (!queued) {
            return base::fail(shell_stopped());
        }
        return {};
    }

    // The pages are dark only, and the dialogs are the only parts the system draws, so the dark theme is
    // asked for when the first dialog opens: loading it at start would only delay the first window.
    void prefer_dark_theme() {
        if (!dark_theme_) {
            dark_theme_ = true;
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        }
    }

    GtkWindow* parent_of(const std::optional<std::string>& label) {
        if (!label) {
            return nullptr;
        }
        auto found = windows_.find(*label);
        return found == windows_.end() || found->second->window == nullptr
                   ? nullptr
                   : GTK_WINDOW(found->second->window);
    }

    base::Status build_window(const WindowEntry& entry);
    static void release_keyboard(PageWindow& record) {
        if (!record.keyboard_held) {
            return;
        }
        record.keyboard_held = false;
        if (GdkDisplay* display = gdk_display_get_default()) {
            gdk_seat_ungrab(gdk_display_get_default_seat(display));
            gdk_display_flush(display);
        }
    }
    // The record's window and webview, made now unless made before; its page loads unless held.
    PageWindow& make_widgets(PageWindow& record);
    void load_page(PageWindow& record);
    // Every window is made and every held page loads.
    void release_held_pages();
    // The page the others wait for is on the screen once its view has drawn and its load has finished, in
    // either order. Main thread.
    void first_page_committed(PageWindow& record);
    void first_page_loaded(PageWindow& record);
    // The window's page drew, could not load, ended, or its window was hidden; main thread.
    void page_settled(const PageWindow& record);
    GtkWidget* make_window(const WindowEntry& entry);
    // The page's message handler and the bridge scripts, with the window's own token.
    void add_bridge(PageWindow& record);
    // A view made before, whose web process the next view shares; null before the first.
    WebKitWebView* related_view() const;
    void connect_signals(PageWindow& record);
    void window_event(const std::string& label, WindowEvent event);

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer record);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer record);
    static gboolean on_key_while_disabled(GtkWidget*, GdkEventKey*, gpointer record);
    static void on_active_changed(GObject*, GParamSpec*, gpointer record);
    static gboolean on_grab_broken(GtkWidget*, GdkEvent*, gpointer record);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error,
                                   gpointer record);
    static void on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer record);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer record);
    static gboolean on_first_draw(GtkWidget* view, cairo_t*, gpointer record);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer record);

    ShellConfig config_;
    PageSchemes schemes_;  // serves the pages of config_ and the admitted files
    MainQueue queue_;
    GObjectPtr<WebKitWebContext> context_;  // while it lives the shell holds the default main context
    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;
    std::unique_ptr<AppIndicatorTray> tray_;  // once create_tray has made it
    std::optional<PageRouter> router_;
    std::optional<PageMessageReader> reader_;  // posts what it reads to the main queue
    std::optional<QuitSignals> quit_signals_;  // while the program has a quit of its own to run
    XdgKnownFolders folders_;
    XdgAutostart autostart_;
    X11ShortcutService shortcuts_;
    std::shared_ptr<Notifier> notifier_;
    const bool composited_pages_;  // only where a graphics processor can draw them
    // Only a page drawn by the compositing renderer lets a picture under its view show through it.
    const bool pictures_under_pages_;
    std::optional<int> exit_code_;
    bool running_ = false;
    bool dark_theme_ = false;
    PageLoadGate gate_;
};

// A hidden window created while the pages are held is only recorded: making the windows and webviews of
// the whole set took longer than the first window's map, and their pages wait anyway.
base::Status GtkShell::build_window(const WindowEntry& entry) {
    if (windows_.contains(entry.label)) {
        return base::fail(shell_error("a window with the label " + entry.label + " already exists"));
    }
    auto record = std::make_unique<PageWindow>();
    record->shell = this;
    record->entry = entry;
    PageWindow& added = *windows_.emplace(entry.label, std::move(record)).first->second;
    if (gate_.builds_at_once(entry.visible)) {
        make_widgets(added);
    }
    return {};
}

PageWindow& GtkShell::make_widgets(PageWindow& record) {
    if (record.window != nullptr) {
        return record;
    }
    const WindowEntry& entry = record.entry;
    record.window = make_window(entry);
    add_bridge(record);
    // A picture under the page shows through a composited page only.
    const bool over_picture = entry.picture_under_page && pictures_under_pages_;
    record.view = make_page_view(context_.get(), related_view(), record.content.get(),
                                 composited_pages_ || over_picture);
    set_page_background(record.view, entry, over_picture);
    GtkWidget* content = GTK_WIDGET(record.view);
    if (over_picture) {
        content = layer_over_picture(content, entry.background ? &*entry.background : nullptr, &record.picture);
    }
    gtk_container_add(GTK_CONTAINER(record.window), content);
    gtk_widget_show(GTK_WIDGET(record.view));
    connect_signals(record);
    if (gate_.loads_when_built(entry.label, entry.visible)) {
        load_page(record);
    }
    if (entry.visible) {
        gtk_widget_show(record.window);
    }
    return record;
}

void GtkShell::load_page(PageWindow& record) {
    gate_.loading(record.entry.label);
    webkit_web_view_load_uri(record.view, page_address(record.entry.url).c_str());
}

void GtkShell::finish_set_up() {
    const auto& waited_for = gate_.waited_for();
    const auto shown = waited_for ? windows_.find(*waited_for) : windows_.end();
    if (gate_.set_up_ended(shown != windows_.end() &&
                           gtk_widget_get_visible(shown->second->window) != FALSE)) {
        release_held_pages();
    }
}

void GtkShell::release_held_pages() {
    for (auto& [label, record] : windows_) {
        if (record->window == nullptr) {
            make_widgets(*record);
        } else if (gate_.held(label)) {
            load_page(*record);
        }
    }
}

// A page can draw all it has before its load ends and draw nothing after, so a draw since the commit
// counts as well as one after the load.
void GtkShell::first_page_committed(PageWindow& record) {
    if (gate_.waits_for_drawing(record.entry.label)) {
        record.drawn_since_commit = false;
        record.page_loaded = false;
        g_signal_handlers_disconnect_by_func(record.view, reinterpret_cast<gpointer>(&GtkShell::on_first_draw),
                                             &record);
        g_signal_connect_after(record.view, "draw", G_CALLBACK(&GtkShell::on_first_draw), &record);
    }
}

void GtkShell::first_page_loaded(PageWindow& record) {
    if (gate_.waits_for_drawing(record.entry.label)) {
        record.page_loaded = true;
        if (record.drawn_since_commit) {
            page_settled(record);
        }
    }
}

void GtkShell::page_settled(const PageWindow& record) {
    if (gate_.settled(record.entry.label)) {
        release_held_pages();
    }
}

GtkWidget* GtkShell::make_window(const WindowEntry& entry) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, entry.title.c_str());
    set_window_geometry(window, entry);
    set_window_manager_hints(window, entry);
    if (entry.owner) {
        if (auto owner = windows_.find(*entry.owner); owner != windows_.end()) {
            gtk_window_set_transient_for(window, GTK_WINDOW(make_widgets(*owner->second).window));
        }
    }
    dress_window(widget, entry);
    return widget;
}

void GtkShell::add_bridge(PageWindow& record) {
    PageBridge bridge = make_page_bridge(config_.context.assets);
    record.content = std::move(bridge.content);
    record.message_start = std::move(bridge.message_start);
    g_signal_connect(record.content.get(), "script-message-received::quorvale",
                     G_CALLBACK(&GtkShell::on_script_message), &record);
}

WebKitWebView* GtkShell::related_view() const {
    for (const auto& [label, record] : windows_) {
        if (record->view != nullptr) {
            return record->view;
        }
    }
    return nullptr;
}

void GtkShell::connect_signals(PageWindow& record) {
    GtkWidget* view = GTK_WIDGET(record.view);
    g_signal_connect(record.window, "delete-event", G_CALLBACK(&GtkShell::on_delete), &record);
    g_signal_connect(record.window, "key-press-event", G_CALLBACK(&GtkShell::on_key_while_disabled), &record);
    g_signal_connect(record.window, "key-release-event", G_CALLBACK(&GtkShell::on_key_while_disabled),
                     &record);
    g_signal_connect(record.window, "notify::is-active", G_CALLBACK(&GtkShell::on_active_changed), &record);
    g_signal_connect(record.window, "grab-broken-event", G_CALLBACK(&GtkShell::on_grab_broken), &record);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), &record);
    install_file_drop(view, [this, label = record.entry.label](std::string payload) {
        if (router_) {
            router_->emit(label, "drag-drop", payload);
        }
    });
    install_edit_menu(record.view);
    install_pointer_refresh(record.view);
    g_signal_connect(view, "load-failed", G_CALLBACK(&GtkShell::on_load_failed), &record);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), &record);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkShell::on_page_ended), &record);
}

void GtkShell::window_event(const std::string& label, WindowEvent event) {
    if (config_.window_event) {
        config_.window_event(shared_from_this(), label, event);
    }
}

void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* record = static_cast<PageWindow*>(data);
    // Only the program's own pages speak to the program.
    if (!is_own_page(webkit_web_view_get_uri(record->view))) {
        return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        return;
    }
    std::string message(GCharPtr(jsc_value_to_string(value)).get());
    // Another frame (an embedded page, of whatever origin) has the handler too, but not the token.
    if (!message.starts_with(record->message_start)) {
        return;
    }
    if (record->shell->reader_) {
        record->shell->reader_->submit(record->entry.label, std::move(message));
    }
}

gboolean GtkShell::on_key_while_disabled(GtkWidget*, GdkEventKey*, gpointer data) {
    return static_cast<PageWindow*>(data)->input_enabled ? FALSE : TRUE;
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<PageWindow*>(data);
    // No window is closed by a request: the program decides, and hides it.
    record->shell->window_event(record->entry.label, WindowEvent{WindowEvent::Kind::close_requested});
    return TRUE;
}

gboolean GtkShell::on_grab_broken(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* record = static_cast<PageWindow*>(data);
    // Taken by another grab or ended with the window's mapping: the next hold grabs afresh.
    if (event->grab_broken.keyboard) {
        record->keyboard_held = false;
    }
    return FALSE;
}

void GtkShell::on_active_changed(GObject*, GParamSpec*, gpointer data) {
    auto* record = static_cast<PageWindow*>(data);
    const bool focused = gtk_window_is_active(GTK_WINDOW(record->window)) != FALSE;
    const bool shown = gtk_widget_get_visible(record->window) != FALSE;
    if (focused) {
        record->focused_since_shown = shown;
    } else {
        // On a busy machine the X server's word that the focus went can come after the window was hidden,
        // and even after it was shown again: the loss belongs to that earlier showing, not to this one.
        if (!shown || !record->focused_since_shown) {
            return;
        }
        // A key grab of any client (the program's own shortcuts too) makes GTK call the window inactive
        // while the X focus stays on it: that is no loss of focus.
        if (x11_holds_input_focus(record->window)) {
            return;
        }
        record->focused_since_shown = false;
    }
    record->shell->window_event(record->entry.label, WindowEvent{WindowEvent::Kind::focus_changed, focused});
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        // The webview stays on the program's own pages.
        if (!is_own_page(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean GtkShell::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error,
                                  gpointer data) {
    auto* record = static_cast<PageWindow*>(data);
    std::fprintf(stderr, "Quorvale: the %s window could not load %s: %s\n", record->entry.label.c_str(),
                 address, error != nullptr ? error->message : "unknown error");
    record->shell->page_settled(*record);
    return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* record = static_cast<PageWindow*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        record->shell->first_page_committed(*record);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        record->shell->first_page_loaded(*record);
    }
}

gboolean GtkShell::on_first_draw(GtkWidget* view, cairo_t*, gpointer data) {
    auto* record = static_cast<PageWindow*>(data);
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&GtkShell::on_first_draw), data);
    record->drawn_since_commit = true;
    if (!record->page_loaded) {
        return FALSE;
    }
    // After this frame, not inside it.
    record->shell->queue_.post([shell = record->shell, label = record->entry.label] {
        if (auto found = shell->windows_.find(label); found != shell->windows_.end()) {
            shell->page_settled(*found->second);
        }
    });
    return FALSE;
}

void GtkShell::on_page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* record = static_cast<PageWindow*>(data);
    std::fprintf(
        stderr, "Quorvale: the page of the %s window ended (%s); loading it again\n",
        record->entry.label.c_str(),
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "its process stopped");
    record->shell->router_->forget_window(record->entry.label);
    record->shell->page_settled(*record);
    webkit_web_view_reload(view);
}

void GtkShell::invoke_shell_command(std::string_view label, std::string_view command,
                                    const nlohmann::json& arguments, PageReply reply) {
    auto found = windows_.find(label);
    if (found == windows_.end()) {
        reply(false, json_text(window_not_found(label).message()));
        return;
    }
    const PageWindow& record = *found->second;
    const ShellCommandWindow target{
        GTK_WINDOW(record.window), &record.entry,
        [this, label = record.entry.label](bool held) { return hold_keyboard(label, held); },
        [this] { prefer_dark_theme(); }};
    run_shell_command(target, command, arguments, std::move(reply));
}

}  // namespace

WebKitWebView* gtk_page_view(Shell& shell, std::string_view label) {
    auto* gtk = dynamic_cast<GtkShell*>(&shell);
    return gtk == nullptr ? nullptr : gtk->page_view(label);
}

base::Result<ShellHandle> GtkShellBuilder::build(ShellConfig config) {
    // The building thread becomes the main thread: it owns the default main context from now on.
    if (!g_main_context_acquire(g_main_context_default())) {
        return base::fail(shell_error("the desktop shell must be built on the main thread"));
    }
    g_set_prgname("quorvale");
    if (!gtk_init_check(nullptr, nullptr)) {
        return base::fail(shell_error("cannot open the display; is DISPLAY set?"));
    }
    base::startup_mark("display");
    auto setup = std::move(config.setup);
    auto shell = std::make_shared<GtkShell>(std::move(config));
    if (auto started = shell->start(); !started) {
        return base::fail(started.error());
    }
    if (setup) {
        if (auto done = setup(shell); !done) {
            shell->teardown();
            shell->states().clear();
            return base::fail(done.error());
        }
    }
    shell->finish_set_up();
    return ShellHandle(shell);
}

int GtkShellBuilder::run(const ShellHandle& app) {
    auto* shell = dynamic_cast<GtkShell*>(app.get());
    if (shell == nullptr) {
        return 1;
    }
    return shell->run_loop();
}

}  // namespace quorvale::platform
