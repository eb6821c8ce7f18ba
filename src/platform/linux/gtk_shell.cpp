#include "platform/linux/gtk_shell.hpp"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "base/startup_mark.hpp"
#include "platform/linux/appindicator_tray.hpp"
#include "platform/linux/glib_ptr.hpp"
#include "platform/linux/gpu_render_node.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/gtk_dialogs.hpp"
#include "platform/linux/gtk_edit_menu.hpp"
#include "platform/linux/gtk_file_drop.hpp"
#include "platform/linux/gtk_pointer_refresh.hpp"
#include "platform/linux/libnotify_notifier.hpp"
#include "platform/linux/main_queue.hpp"
#include "platform/linux/page_evaluator.hpp"
#include "platform/linux/page_load_gate.hpp"
#include "platform/linux/quit_signals.hpp"
#include "platform/linux/x11_input_focus.hpp"
#include "platform/linux/x11_shortcut_service.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/page_message_reader.hpp"
#include "platform/page_messages.hpp"
#include "platform/page_probe.hpp"
#include "platform/page_server.hpp"
#include "platform/shell_command_arguments.hpp"
#include "platform/shell_commands.hpp"

namespace quorvale::platform {

namespace {

constexpr const char* page_scheme = "quorvale";
constexpr const char* asset_scheme = "asset";
constexpr const char* page_origin = "quorvale://localhost";
constexpr const char* message_handler = "quorvale";
constexpr const char* deliver_body =
    "window.__quorvaleDeliver && window.__quorvaleDeliver(JSON.parse(message));";

using UserScriptPtr = std::unique_ptr<WebKitUserScript, UnrefWith<webkit_user_script_unref>>;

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

// The request's path, still percent-encoded, when its address names our own host; else none.
std::optional<std::string> request_path(const char* address) {
    const GUriPtr uri(g_uri_parse(address, G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) {
        return std::nullopt;
    }
    std::optional<std::string> path;
    const char* host = g_uri_get_host(uri.get());
    if (host != nullptr && std::string_view(host) == "localhost") {
        path = g_uri_get_path(uri.get());
        if (const char* query = g_uri_get_query(uri.get())) {
            *path += '?';
            *path += query;
        }
    }
    return path;
}

void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, std::uint64_t size, int status,
                        const std::string& content_type, const std::string& policy) {
    const GObjectPtr<WebKitURISchemeResponse> owned_response(
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size)));
    WebKitURISchemeResponse* response = owned_response.get();
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // The response takes these headers over.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_request(WebKitURISchemeRequest* request, const PageResponse& answer) {
    const GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    finish_with_stream(request, stream.get(), answer.body.size(), answer.status, answer.content_type,
                       answer.content_security_policy);
}

// The file is read from its descriptor as the page takes it, never whole into memory; a file that shrinks
// meanwhile ends the answer short rather than serving other bytes.
void finish_request(WebKitURISchemeRequest* request, AssetFile file) {
    const GObjectPtr<GInputStream> stream(g_unix_input_stream_new(file.fd.release(), TRUE));
    finish_with_stream(request, stream.get(), file.size, 200, file.content_type, {});
}

// A window the user may not resize keeps exactly this size: its minimum and its maximum. GTK's own
// non-resizable mode would size it to its page's content instead, and ignore a resize.
void hold_size(GtkWindow* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = width;
    hints.max_width = width;
    hints.min_height = height;
    hints.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(window, width, height);
}

int rounded(double length) {
    return static_cast<int>(std::lround(length));
}

void set_window_geometry(GtkWindow* window, const WindowEntry& entry) {
    gtk_window_set_default_size(window, rounded(entry.size.width), rounded(entry.size.height));
    if (entry.min_size) {
        GdkGeometry hints{};
        hints.min_width = rounded(entry.min_size->width);
        hints.min_height = rounded(entry.min_size->height);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (!entry.resizable) {
        hold_size(window, rounded(entry.size.width), rounded(entry.size.height));
    }
    if (entry.centred) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
}

// What the window manager is asked: frame, stacking, workspaces, taskbar and focus.
void set_window_manager_hints(GtkWindow* window, const WindowEntry& entry) {
    gtk_window_set_decorated(window, entry.decorations);
    gtk_window_set_keep_above(window, entry.always_on_top);
    if (entry.all_workspaces) {
        gtk_window_stick(window);
    }
    gtk_window_set_skip_taskbar_hint(window, entry.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, entry.skip_taskbar);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, TRUE);
}

// Only a compositing screen draws a window's alpha; elsewhere the window stays opaque.
void use_rgba_visual(GtkWidget* widget) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual != nullptr && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
    }
}

// Composited, the pages draw through GL. Where only software GL can be had, each kind of layer first compiles
// its shaders on the processor, which keeps the first page from the screen for longer than drawing it takes,
// and GL's context holds tens of MiB: there the pages draw without compositing, looking the same.
void configure_page_settings(WebKitSettings* settings, bool composited) {
    if (!composited) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (g_getenv("QUORVALE_PAGE_CONSOLE") != nullptr) {
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
}

GdkRGBA opaque_colour(RgbColour colour) {
    return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
}

// The X server fills the window with its colour as it maps it, before the program has drawn anything.
void fill_on_map(GtkWidget* widget, gpointer data) {
    const GdkRGBA colour = opaque_colour(*static_cast<const RgbColour*>(data));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// A window with a colour of its own shows it from its first frame: the theme's light window background
// would show for as long as the web process takes to start and draw the view.
void paint_window_background(GtkWidget* widget, const WindowEntry& entry) {
    if (entry.transparent || !entry.background) {
        return;
    }
    const RgbColour& colour = *entry.background;
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", colour.red, colour.green,
                  colour.blue);
    const GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The colour lives in the window's own entry, which outlives the window.
    g_signal_connect_after(widget, "realize", G_CALLBACK(&fill_on_map), const_cast<RgbColour*>(&colour));
}

void set_page_background(WebKitWebView* view, const WindowEntry& entry) {
    if (!entry.transparent && !entry.background) {
        return;
    }
    GdkRGBA background{0, 0, 0, 0};
    if (!entry.transparent) {
        background = opaque_colour(*entry.background);
    }
    webkit_web_view_set_background_color(view, &background);
}

// One window of the program: its entry, the GTK window and the page's webview. A window created hidden
// while the pages are held has neither until it is first needed or the held pages load.
struct PageWindow {
    class GtkShell* shell = nullptr;
    WindowEntry entry;
    GtkWidget* window = nullptr;  // owned by GTK as a toplevel; destroyed with the record
    WebKitWebView* view = nullptr;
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

class GtkShell final : public Shell,
                       public PageHost,
                       public PageProbe,
                       public std::enable_shared_from_this<GtkShell> {
public:
    explicit GtkShell(ShellConfig config)
        : config_(std::move(config)),
          folders_(XdgEnvironment::from_process()),
          shortcuts_(x11_display_name(),
                     [this](ShortcutKey key, ShortcutState state) {
                         if (config_.shortcut_event) {
                             config_.shortcut_event(shared_from_this(), key, state);
                         }
                     }),
          notifier_(make_libnotify_notifier()),
          composited_pages_(has_usable_render_node(dri_device_folder)) {}

    ~GtkShell() override { teardown(); }

    base::Status start() {
        context_.reset(webkit_web_context_new());
        base::startup_mark("web-context");
        webkit_web_context_register_uri_scheme(context_.get(), page_scheme, &GtkShell::on_page_request, this,
                                               nullptr);
        webkit_web_context_register_uri_scheme(context_.get(), asset_scheme, &GtkShell::on_asset_request,
                                               this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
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
        evaluator_.stop();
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
        return with_window(label, [this](PageWindow& w) { centre(w); });
    }
    base::Status move_window(std::string_view label, PhysicalPosition position) override {
        return with_window(label, [position](PageWindow& w) {
            const int scale = gtk_widget_get_scale_factor(w.window);
            gtk_window_move(GTK_WINDOW(w.window), position.x / scale, position.y / scale);
        });
    }
    base::Status resize_window(std::string_view label, PhysicalSize size) override {
        return with_window(label, [size](PageWindow& w) {
            const auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(w.window));
            const int width = static_cast<int>(size.width / scale);
            const int height = static_cast<int>(size.height / scale);
            if (w.entry.resizable) {
                gtk_window_resize(GTK_WINDOW(w.window), width, height);
            } else {
                hold_size(GTK_WINDOW(w.window), width, height);
            }
        });
    }
    base::Result<PhysicalSize> window_outer_size(std::string_view label) override {
        return with_window_value<PhysicalSize>(label, [](PageWindow& w) { return outer_size(w); });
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
        return on_main([]() -> base::Result<CursorPosition> {
            GdkDisplay* display = gdk_display_get_default();
            GdkSeat* seat = display == nullptr ? nullptr : gdk_display_get_default_seat(display);
            GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
            if (pointer == nullptr) {
                return base::fail(shell_error("no pointer device"));
            }
            int x = 0;
            int y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
            const int scale = monitor == nullptr ? 1 : gdk_monitor_get_scale_factor(monitor);
            return CursorPosition{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
        });
    }
    base::Result<std::vector<Monitor>> monitors() override {
        return on_main([]() -> base::Result<std::vector<Monitor>> {
            GdkDisplay* display = gdk_display_get_default();
            std::vector<Monitor> found;
            for (int index = 0; display != nullptr && index < gdk_display_get_n_monitors(display); ++index) {
                found.push_back(describe(gdk_display_get_monitor(display, index)));
            }
            return found;
        });
    }
    base::Result<std::optional<Monitor>> primary_monitor() override {
        return on_main([]() -> base::Result<std::optional<Monitor>> {
            GdkDisplay* display = gdk_display_get_default();
            GdkMonitor* primary = display == nullptr ? nullptr : gdk_display_get_primary_monitor(display);
            if (primary == nullptr) {
                return std::optional<Monitor>();
            }
            return std::optional<Monitor>(describe(primary));
        });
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

    base::Status allow_asset_file(const std::filesystem::path& file) override { return scope_.allow(file); }

    // --- PageHost ---
    void send_to_page(std::string_view label, const std::string& delivery) override {
        auto found = windows_.find(label);
        if (found == windows_.end() || found->second->view == nullptr) {
            return;
        }
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(delivery.c_str()));
        webkit_web_view_call_async_javascript_function(found->second->view, deliver_body, -1,
                                                       g_variant_builder_end(&arguments), nullptr, nullptr,
                                                       nullptr, nullptr, nullptr);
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

    // --- PageProbe ---
    base::Result<std::string> evaluate(std::string_view label, std::string_view script) override {
        const auto find_view = [&]() -> WebKitWebView* {
            auto found = windows_.find(label);
            return found == windows_.end() ? nullptr : make_widgets(*found->second).view;
        };
        return evaluator_.evaluate(find_view, script, window_not_found(label));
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
    void add_content_manager(PageWindow& record);
    WebKitWebView* make_view(WebKitUserContentManager* content);
    void connect_signals(PageWindow& record);
    void centre(PageWindow& window);
    static PhysicalSize outer_size(PageWindow& window);
    static Monitor describe(GdkMonitor* monitor);
    void window_event(const std::string& label, WindowEvent event);

    static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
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
    MainQueue queue_;
    GObjectPtr<WebKitWebContext> context_;  // while it lives the shell holds the default main context
    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;
    std::unique_ptr<AppIndicatorTray> tray_;  // once create_tray has made it
    std::optional<PageRouter> router_;
    std::optional<PageMessageReader> reader_;  // posts what it reads to the main queue
    std::optional<QuitSignals> quit_signals_;  // while the program has a quit of its own to run
    PageEvaluator evaluator_{queue_};
    AssetScope scope_;
    XdgKnownFolders folders_;
    XdgAutostart autostart_;
    X11ShortcutService shortcuts_;
    std::shared_ptr<Notifier> notifier_;
    const bool composited_pages_;  // only where a graphics processor can draw them
    std::optional<int> exit_code_;
    bool running_ = false;
    bool dark_theme_ = false;
    bool page_requested_ = false;  // the first request for a page is a start-up mark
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
    add_content_manager(record);
    record.view = make_view(record.content.get());
    set_page_background(record.view, entry);
    gtk_container_add(GTK_CONTAINER(record.window), GTK_WIDGET(record.view));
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
    if (entry.transparent) {
        use_rgba_visual(widget);
    }
    paint_window_background(widget, entry);
    return widget;
}

void GtkShell::add_content_manager(PageWindow& record) {
    record.content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = record.content.get();
    g_signal_connect(content, "script-message-received::quorvale", G_CALLBACK(&GtkShell::on_script_message),
                     &record);
    webkit_user_content_manager_register_script_message_handler(content, message_handler);
    const GCharPtr token(g_uuid_string_random());
    record.message_start = R"({"token":")" + std::string(token.get()) + R"(",)";
    const std::string token_argument = json_text(token.get());
    for (const InjectedScript& script : config_.context.assets.injected_scripts) {
        // The token reaches the script as an argument, so no other script of the page can read it.
        const std::string source =
            "((quorvaleToken) => {\n" + std::string(script.source) + "\n})(" + token_argument + ");";
        const UserScriptPtr user_script(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, user_script.get());
    }
    // The pages show paths in the user's home folder from "~"; only the shell knows which folder that is.
    const std::string home_script =
        "Object.defineProperty(window, \"__quorvaleHome\", { value: " + json_text(g_get_home_dir()) + " });";
    const UserScriptPtr home(webkit_user_script_new(home_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                    nullptr));
    webkit_user_content_manager_add_script(content, home.get());
}

WebKitWebView* GtkShell::make_view(WebKitUserContentManager* content) {
    // All pages share one web process: six windows' worth of processes would cost far more memory than
    // the pages themselves need.
    WebKitWebView* related = nullptr;
    for (const auto& [label, record] : windows_) {
        if (record->view != nullptr) {
            related = record->view;
            break;
        }
    }
    // The settings are the view's from its construction: a page whose compositing is turned off once its view
    // exists brings its web process down.
    const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    configure_page_settings(settings.get(), composited_pages_);
    if (related != nullptr) {
        return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                            settings.get(), "user-content-manager", content, nullptr));
    }
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings",
                                        settings.get(), "user-content-manager", content, nullptr));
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

void GtkShell::centre(PageWindow& record) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* native = gtk_widget_get_window(record.window);
    GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native)
                                            : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(record.window), &width, &height);
    gtk_window_move(GTK_WINDOW(record.window), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
}

PhysicalSize GtkShell::outer_size(PageWindow& record) {
    const int scale = gtk_widget_get_scale_factor(record.window);
    GdkWindow* native = gtk_widget_get_window(record.window);
    int width = 0;
    int height = 0;
    if (native != nullptr && gtk_widget_get_visible(record.window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(native, &frame);
        width = frame.width;
        height = frame.height;
    } else {
        gtk_window_get_size(GTK_WINDOW(record.window), &width, &height);
    }
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                        static_cast<std::uint32_t>(std::max(0, height * scale))};
}

Monitor GtkShell::describe(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    Monitor described;
    if (const char* model = gdk_monitor_get_model(monitor)) {
        described.name = model;
    }
    described.position = {geometry.x * scale, geometry.y * scale};
    described.size = {static_cast<std::uint32_t>(geometry.width * scale),
                      static_cast<std::uint32_t>(geometry.height * scale)};
    described.work_position = {work.x * scale, work.y * scale};
    described.work_size = {static_cast<std::uint32_t>(work.width * scale),
                           static_cast<std::uint32_t>(work.height * scale)};
    described.scale_factor = scale;
    return described;
}

void GtkShell::window_event(const std::string& label, WindowEvent event) {
    if (config_.window_event) {
        config_.window_event(shared_from_this(), label, event);
    }
}

void GtkShell::on_page_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (!shell->page_requested_) {
        shell->page_requested_ = true;
        base::startup_mark("page-request");
    }
    const auto path = request_path(webkit_uri_scheme_request_get_uri(request));
    if (!path) {
        finish_request(request, plain_response(404, "not found"));
        return;
    }
    finish_request(request, serve_page(shell->config_.context.assets,
                                       shell->config_.context.content_security_policy, *path));
}

void GtkShell::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    const auto path = request_path(webkit_uri_scheme_request_get_uri(request));
    std::visit([request](auto&& answer) { finish_request(request, std::move(answer)); },
               open_asset_file(shell->scope_, path.value_or("")));
}

void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* record = static_cast<PageWindow*>(data);
    // Only the program's own pages speak to the program.
    const char* address = webkit_web_view_get_uri(record->view);
    if (address == nullptr || !std::string_view(address).starts_with(std::string(page_origin) + "/")) {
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
        const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The webview stays on the program's own pages.
        if (address == nullptr || !std::string_view(address).starts_with(std::string(page_origin) + "/")) {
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
    namespace sc = shell_command;
    auto found = windows_.find(label);
    if (found == windows_.end()) {
        reply(false, json_text(window_not_found(label).message()));
        return;
    }
    PageWindow& record = *found->second;
    GtkWindow* window = GTK_WINDOW(record.window);
    if (command == sc::window_close) {
        gtk_window_close(window);
    } else if (command == sc::window_minimize) {
        gtk_window_iconify(window);
    } else if (command == sc::window_toggle_maximize || command == sc::window_internal_toggle_maximize) {
        if (record.entry.maximizable && record.entry.resizable) {
            if (gtk_window_is_maximized(window)) {
                gtk_window_unmaximize(window);
            } else {
                gtk_window_maximize(window);
            }
        }
    } else if (command == sc::window_is_maximized) {
        reply(true, gtk_window_is_maximized(window) ? "true" : "false");
        return;
    } else if (command == sc::window_hold_keyboard) {
        const auto read = read_shell_arguments<shell_arguments::HoldKeyboard>(command, arguments, reply);
        if (!read) {
            return;
        }
        if (auto status = hold_keyboard(label, read->held); !status) {
            reply(false, json_text(status.error().message()));
            return;
        }
    } else if (command == sc::window_start_dragging) {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
        if (pointer != nullptr) {
            int x = 0;
            int y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
        }
    } else if (command == sc::clipboard_write_text) {
        const auto read = read_shell_arguments<shell_arguments::ClipboardText>(command, arguments, reply);
        if (!read) {
            return;
        }
        write_clipboard_text(read->text);
    } else if (command == sc::clipboard_write_html) {
        const auto read = read_shell_arguments<shell_arguments::ClipboardHtml>(command, arguments, reply);
        if (!read) {
            return;
        }
        write_clipboard_html(read->html, read->altText);
    } else if (command == sc::dialog_open) {
        const auto read = read_shell_arguments<shell_arguments::OpenDialog>(command, arguments, reply);
        if (!read) {
            return;
        }
        prefer_dark_theme();
        open_dialog_for_page(window, open_dialog_options(*read), std::move(reply));
        return;
    } else {
        reply(false, json_text(command_not_allowed(command)));
        return;
    }
    reply(true, "null");
}

}  // namespace

std::string page_address(std::string_view page) {
    return std::string(page_origin) + "/" + std::string(page);
}

std::string asset_address(const std::filesystem::path& file) {
    const GCharPtr escaped(g_uri_escape_string(file.c_str(), "/", FALSE));
    return std::string(asset_scheme) + "://localhost" + escaped.get();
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
