/*
 * Drives the GTK shell with real windows and WebKit pages on an X display, and looks at it from
 * outside: through scripts run in the pages, the GTK windows of this process, and tools such as
 * xwininfo and xdotool. GtkShellTest::build makes a shell over fixture pages whose callbacks
 * record commands and close requests in the fixture. Tests wait until a page's module has run
 * before they rely on its functions. GTK works on the test's own thread, so loops that wait for
 * windows must keep the main context going.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/security_policy.hpp"
#include "app/window_set.hpp"
#include "platform/linux/gtk_dialogs.hpp"
#include "platform/linux/gtk_edit_menu.hpp"
#include "platform/linux/gtk_page_schemes.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/page_messages.hpp"
#include "support/desktop_suite.hpp"
#include "support/fixture_pages.hpp"
#include "support/gtk_page_probe.hpp"
#include "support/loopback_http_server.hpp"
#include "support/run_program.hpp"
#include "support/time_limits.hpp"
#include "support/wait_until.hpp"
#include "support/xdotool.hpp"

namespace quorvale::platform {
namespace {

using namespace std::chrono_literals;
using testing::evaluate_in_page;

// A 1 × 1 PNG.
constexpr unsigned char tiny_png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                      0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                      0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                                      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
                                      0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
                                      0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// JSON values compare by content: the page's objects come back with their keys in any order.
nlohmann::json json_of(std::string_view text) {
    // Exceptions are turned off: text that is not JSON gives a discarded value, and the comparison
    // fails instead of the parser throwing.
    return nlohmann::json::parse(text, nullptr, false);
}

// `call` is an expression that gives a promise, and the page's answer is what it resolves to. If
// the script itself fails, its error text is returned as a JSON string, so the mismatch shows the
// reason.
nlohmann::json call_in_page(Shell& shell, std::string_view label, const std::string& call) {
    auto answer = evaluate_in_page(shell, label, "return await " + call);
    return answer ? json_of(*answer) : nlohmann::json(answer.error().text_form());
}

// These windows all have the title "Probe", so a test that tells windows apart by title has to
// give them titles of its own.
WindowEntry probe_window(std::string label) {
    WindowEntry entry{.label = std::move(label), .url = "index.html", .title = "Probe", .size = {400, 300}};
    entry.visible = true;
    return entry;
}

// Turns an answer into plain text so that answers of different types fit in one table; the error
// text stands in for a failure.
std::string answer_text(const base::Status& answer) {
    return answer ? "done" : answer.error().text_form();
}

// The first question is whether there was an answer at all, the second what it was. Testing only
// the outer result would read "false" as a success.
std::string answer_text(const base::Result<bool>& answer) {
    return answer ? (*answer ? "true" : "false") : answer.error().text_form();
}

// The GTK window of this process with the title, once the shell has made it.
GtkWindow* toplevel_titled(std::string_view title) {
    // The caller frees this list but does not own the windows in it, so the pointer returned is
    // good only while the shell keeps the window. If several windows have the title, the last in
    // the list is returned.
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* each = toplevels; each != nullptr; each = each->next) {
        const char* named = gtk_window_get_title(GTK_WINDOW(each->data));
        // A window without a title gives null, which must not be compared as text.
        if (named != nullptr && title == named) {
            found = GTK_WINDOW(each->data);
        }
    }
    g_list_free(toplevels);
    return found;
}

// The size of the window with the title as the X server has it, "W×H", or what xwininfo said instead.
std::string x_window_size(const std::string& display, const std::string& title) {
    const auto shown = testing::run_program({"xwininfo", "-display", display, "-name", title});
    // The tool's own error text is returned as if it were a size, so a comparison that fails shows
    // why.
    if (shown.exit_code != 0) {
        return "xwininfo: " + shown.err;
    }
    // Takes what stands between the name and the end of its line: "Width: 400" gives "400". A
    // field that is missing gives "?".
    auto field = [&](std::string_view name) -> std::string {
        const auto at = shown.out.find(name);
        if (at == std::string::npos) {
            return "?";
        }
        const auto start = at + name.size();
        return shown.out.substr(start, shown.out.find('\n', start) - start);
    };
    return field("Width: ") + "×" + field("Height: ");
}

// The X id of the window with the title, or 0.
std::uint32_t x_window_id(const std::string& display, const std::string& title) {
    const auto shown = testing::run_program({"xwininfo", "-display", display, "-name", title});
    const auto at = shown.out.find("Window id: ");
    // "Window id: " is 11 characters long. stoul in base 16 accepts the 0x in front of the number
    // and stops at the space after it.
    return shown.exit_code != 0 || at == std::string::npos
               ? 0
               : static_cast<std::uint32_t>(std::stoul(shown.out.substr(at + 11), nullptr, 16));
}

// The colours that another X client sees at one point of a window, read on a thread of its own as often as
// the server answers, from the window's map until the sampler goes; "#rrggbb" each.
class PixelSampler {
public:
    PixelSampler(const std::string& display, std::uint32_t window, std::int16_t x, std::int16_t y)
        : thread_([this, display, window, x, y](std::stop_token stop) {
              auto connection = X11Connection::open(display);
              // Without a connection the loop never runs, and the sampler ends up with no samples
              // and no colours. The connection belongs to this thread alone and is not shared with
              // GTK.
              while (connection && !stop.stop_requested()) {
                  sample(*connection, window, x, y);
              }
          }) {}

    // seen_ has no lock, so it is read only after the join, when the sampling thread can no longer
    // touch it. Call this once, because joining a second time would throw.
    std::set<std::string> stop() {
        thread_.request_stop();
        thread_.join();
        return seen_;
    }
    // Atomic, so the count may be read while the thread still samples.
    int samples() const { return samples_; }

private:
    void sample(const X11Connection& connection, std::uint32_t window, std::int16_t x, std::int16_t y) {
        // An unmapped window answers an error: nothing to see yet.
        XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            connection.get(),
            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0U), nullptr));
        // One pixel takes four bytes in the format expected here; a shorter reply is dropped
        // rather than read past its end.
        if (!image || xcb_get_image_data_length(image.get()) < 4) {
            return;
        }
        // The bytes arrive as blue, green, red and an unused one, so 1e 14 0a 00 becomes
        // "#0a141e".
        const std::uint8_t* bgrx = xcb_get_image_data(image.get());
        // Room for the hash sign, six digits and the closing zero.
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", bgrx[2], bgrx[1], bgrx[0]);
        seen_.insert(colour);
        ++samples_;
    }

    std::set<std::string> seen_;
    std::atomic<int> samples_{0};
    // Declared last: members are made in this order, so the set and the counter exist before the
    // thread starts to use them, and the thread is joined before they go.
    std::jthread thread_;
};

// Holds what the shell's callbacks record for one test. Shells are locals of the tests and are
// released before the fixture, whose members the callbacks reach through `this`.
class GtkShellTest : public testing::DesktopSuite {
protected:
    // The shell over the probe pages, with the program's policy and capability and the given windows, and
    // the one named `shown` shown during set-up, after which `then` runs, still in set-up.
    ShellHandle build(std::vector<WindowEntry> windows,
                      std::string policy = std::string(app::content_security_policy),
                      std::optional<std::string> shown = std::nullopt,
                      std::function<void(Shell&)> then = nullptr) {
        ShellConfig config;
        config.context.assets = testing::fixture_pages();
        config.context.content_security_policy = std::move(policy);
        config.context.capability = WindowCapability(app::window_capability_grants());
        // Records each call as its window, command and arguments, as in `main recording_status
        // {"a":1}`, and answers with the command's name, so a test can check both ends of the same
        // call.
        config.invoke = [this](const ShellHandle&, const CommandCall& call) {
            calls.push_back(call.window + " " + call.command + " " + call.arguments.dump());
            call.reply(true, R"({"echo":)" + json_text(call.command) + "}");
        };
        // Close requests are only noted and nothing is done about them, so whether the window
        // stays depends on the shell alone.
        config.window_event = [this](const ShellHandle&, std::string_view label, const WindowEvent& event) {
            if (event.kind == WindowEvent::Kind::close_requested) {
                close_requests.emplace_back(label);
            }
        };
        // Creates every window before one of them is shown, and returns the first error without
        // going on. The arguments are captured by copy, so the callback does not depend on build's
        // own parameters.
        config.setup = [windows, shown, then](const ShellHandle& app) -> base::Status {
            for (const WindowEntry& entry : windows) {
                if (auto made = app->create_window(entry); !made) {
                    return made;
                }
            }
            if (shown) {
                if (auto showing = app->show_window(*shown); !showing) {
                    return showing;
                }
            }
            if (then) {
                then(*app);
            }
            return {};
        };
        auto built = builder.build(std::move(config));
        // EXPECT instead of ASSERT, since this function returns a value. A failed build gives a
        // null handle, which callers check before using it.
        EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().text_form());
        return built ? *built : nullptr;
    }

    // Runs the script in the page until it answers `expected`, or gives up after a while.
    std::string await_in_page(Shell& shell, std::string_view label, const std::string& script,
                              const std::string& expected) {
        // Returned even when time runs out, so the caller's comparison shows the last answer or
        // error instead of only reporting a timeout.
        std::string last;
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(20s);
        while (std::chrono::steady_clock::now() < deadline) {
            auto answer = evaluate_in_page(shell, label, script);
            // An error counts as one more answer that does not match, so a page that cannot be
            // asked yet is simply asked again.
            last = answer ? *answer : answer.error().text_form();
            if (last == expected) {
                break;
            }
            // The pause is in microseconds, so this asks about fifty times a second at most.
            g_usleep(20000);
        }
        return last;
    }

    // The fixture page's module sets moduleRan. Until then the page functions the tests call, such
    // as window.call, may not be there.
    void wait_for_probe(Shell& shell, std::string_view label) {
        ASSERT_EQ(await_in_page(shell, label, "return window.moduleRan === true", "true"), "true");
    }

    // Each held page's document began only after the shown page had loaded; one web process holds the
    // pages, so their clocks agree.
    static void expect_loaded_after(Shell& shell, std::string_view shown,
                                    std::initializer_list<const char*> held) {
        // Answers arrive as JSON text, so a plain number can be read with stod. value() throws if
        // the page could not be asked.
        const auto number = [&](std::string_view label, const std::string& script) {
            return std::stod(evaluate_in_page(shell, label, script).value());
        };
        // loadEventEnd counts from the page's own start and timeOrigin is that start on a common
        // clock, so their sum can be compared between pages. A start at 1000 with the load ending
        // at 250 gives 1250, and a held page must start at 1250 or later.
        const double shown_loaded = number(
            shown,
            "return performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd");
        for (const char* label : held) {
            EXPECT_GE(number(label, "return performance.timeOrigin"), shown_loaded) << label;
        }
    }

    // A member rather than a local of build, so it outlives the shells that tests hold.
    GtkShellBuilder builder;
    // One entry for each command that reached the invoke callback, in order of arrival; a refused
    // call leaves none.
    std::vector<std::string> calls;
    std::vector<std::string> close_requests;
};

TEST_F(GtkShellTest, InjectedBridgeRunsWhileInlineScriptsDoNot) {
    auto shell = build({probe_window("main")});
    ASSERT_TRUE(shell);
    wait_for_probe(*shell, "main");
    // Answers come back as JSON text, so a string has quotes of its own inside the C++ string.
    EXPECT_EQ(evaluate_in_page(*shell, "main", "return typeof window.__quorvaleBridge").value(),
              "\"object\"");
    // The page's inline script would have set inlineRan; that it is undefined shows that the
    // policy kept the script from running.
    EXPECT_EQ(evaluate_in_page(*shell, "main", "return window.inlineRan === undefined").value(), "true");
    // Style sheets of the program's own origin apply.
    EXPECT_EQ(evaluate_in_page(*shell, "main", "return getComputedStyle(document.body).color").value(),
              "\"rgb(1, 2, 3)\"");
    EXPECT_EQ(evaluate_in_page(*shell, "main", "return await window.__quorvaleBridge.label()").value(),
              "\"main\"");
}

TEST_F(GtkShellTest, OutsideOriginsAndFilesOutsideTheScopeAreRefused) {
    testing::LoopbackHttpServer outside;
    std::atomic<int> requests = 0;
    outside.routes().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        // Counted on a thread of the server, hence the atomic.
        ++requests;
        // The server would let any origin read its answer, so a refusal cannot come from missing
        // headers and must come from this side.
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_content("hello", "text/plain");
    });
    ASSERT_TRUE(outside.start());
    testing::TempDir folder;
    const auto admitted = folder.path() / "admitted shot.png";
    // Both files get the same bytes and lie in the same folder, so the only difference between
    // them is that one was admitted. The space in the admitted name also makes its address need
    // escaping.
    const auto other = folder.path() / "other.png";
    const std::string png(reinterpret_cast<const char*>(tiny_png), sizeof(tiny_png));
    testing::write_file(admitted, png);
    testing::write_file(other, png);

    auto shell = build({probe_window("main")});
    ASSERT_TRUE(shell);
    ASSERT_TRUE(shell->allow_asset_file(admitted).has_value());
    wait_for_probe(*shell, "main");

    // Throws when the script cannot be run, which fails the test at that line.
    auto run = [&](const std::string& script) { return evaluate_in_page(*shell, "main", script).value(); };
    EXPECT_EQ(run("return await window.tryFetch(" + json_text(outside.url("/")) + ")"), "\"refused\"");
    EXPECT_EQ(run("return await window.tryImage(" + json_text(outside.url("/x.png")) + ")"), "\"refused\"");
    // It is not enough that the page was denied the answers: no request may have left at all.
    EXPECT_EQ(requests.load(), 0);
    // The same helper succeeds for the program's own style sheet, which shows that "refused" above
    // was not just a helper that always fails.
    EXPECT_EQ(run("return await window.tryFetch('/assets/style.css')"), "\"fetched\"");
    EXPECT_EQ(run("return await window.tryImage(" + json_text(asset_address(admitted)) + ")"), "\"loaded\"");
    EXPECT_EQ(run("return await window.tryImage(" + json_text(asset_address(other)) + ")"), "\"refused\"");
    const std::string data_image =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/"
        "iZk9HQAAAABJRU5ErkJggg==";
    EXPECT_EQ(run("return await window.tryImage('" + data_image + "')"), "\"loaded\"");
    // Asks for the text itself, so if the file did come through, its contents would appear in the
    // failure message.
    EXPECT_EQ(run("return await fetch(" + json_text(asset_address(other)) +
                  ").then(r => r.text(), e => 'refused')"),
              "\"refused\"");
}

// A picture held in memory loads under its path as an admitted file would, without a file there, and only
// until it is withdrawn.
TEST_F(GtkShellTest, HeldPicturesLoadFromMemoryUntilWithdrawn) {
    testing::TempDir folder;
    const auto held = folder.path() / "frozen-screen-1-1.png";
    auto shell = build({probe_window("main")});
    ASSERT_TRUE(shell);
    // The path serves only as the name under which the bytes are found; the check further down
    // makes sure that no file was written there.
    shell->hold_asset(
        held, {std::make_shared<const std::string>(reinterpret_cast<const char*>(tiny_png), sizeof(tiny_png)),
               "image/png"});
    wait_for_probe(*shell, "main");

    auto run = [&](const std::string& script) { return evaluate_in_page(*shell, "main", script).value(); };
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_EQ(run("return await window.tryImage(" + json_text(asset_address(held)) + ")"), "\"loaded\"");
    shell->withdraw_asset(held);
    // The added query makes this a new address for WebKit, so the picture loaded a moment ago
    // cannot be answered from its cache.
    EXPECT_EQ(run("return await window.tryImage(" + json_text(asset_address(held) + "?again") + ")"),
              "\"refused\"");
}

TEST_F(GtkShellTest, CommandsAnswerAndEventsArriveInOrder) {
    auto shell = build({probe_window("main"), probe_window("popup")});
    ASSERT_TRUE(shell);
    wait_for_probe(*shell, "main");
    wait_for_probe(*shell, "popup");

    // The object goes through the bridge to the invoke callback and back: the page sees the echoed
    // name, and `calls` holds the arguments as they arrived.
    EXPECT_EQ(call_in_page(*shell, "main", "window.call('recording_status', {a: 1})"),
              json_of(R"({"ok":true,"answer":{"echo":"recording_status"}})"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], R"(main recording_status {"a":1})");

    // The capability does not grant this command to the popup. The page still gets an answer, with
    // ok false and the reason.
    EXPECT_EQ(call_in_page(*shell, "popup", "window.call('window.minimize')"),
              json_of(R"({"ok":false,"answer":"Command window.minimize not allowed by ACL"})"));

    EXPECT_EQ(
        call_in_page(*shell, "main", "window.call('event.listen', {event: 'recording-status', handler: 1})"),
        json_of(R"({"ok":true,"answer":null})"));
    // Sent one after the other without waiting, so the list received below also proves the order.
    for (int tick = 0; tick < 5; ++tick) {
        ASSERT_TRUE(shell->emit_all("recording-status", std::to_string(tick)).has_value());
    }
    // Addressed to the popup, which listens to nothing. 99 must show up neither there nor in the
    // main window.
    ASSERT_TRUE(shell->emit_to("popup", "recording-status", "99").has_value());
    // A payload has to be valid JSON; the error comes back to the sender and no page hears of it.
    EXPECT_FALSE(shell->emit_all("recording-status", "{broken").has_value());
    EXPECT_EQ(await_in_page(*shell, "main", "return window.received.map(e => e.payload)", "[0,1,2,3,4]"),
              "[0,1,2,3,4]");
    // The popup never registered a listener, so even the events sent to all windows must leave its
    // list empty.
    EXPECT_EQ(evaluate_in_page(*shell, "popup", "return window.received.length").value(), "0");
}

TEST_F(GtkShellTest, CloseRequestsReachTheProgramAndTheWindowStays) {
    auto shell = build({probe_window("welcome")});
    ASSERT_TRUE(shell);
    wait_for_probe(*shell, "welcome");
    EXPECT_TRUE(shell->has_window("welcome"));
    EXPECT_FALSE(shell->has_window("main"));
    // "main" is a label the program knows, but this shell never created it, so it is treated like
    // any unknown window.
    EXPECT_EQ(shell->show_window("main").error(), window_not_found("main"));
    // The page's call succeeds although the window stays open: closing is a request to the
    // program, and the answer only says that it was passed on.
    EXPECT_EQ(call_in_page(*shell, "welcome", "window.call('window.close')"),
              json_of(R"({"ok":true,"answer":null})"));
    // Another round trip to the page shows that it still lives after the request, and gives the
    // request time to be handled.
    ASSERT_EQ(await_in_page(*shell, "welcome", "return 1", "1"), "1");
    EXPECT_EQ(close_requests, std::vector<std::string>{"welcome"});
    EXPECT_TRUE(shell->has_window("welcome"));
    EXPECT_TRUE(shell->window_visible("welcome").value());
    ASSERT_TRUE(shell->hide_window("welcome").has_value());
    EXPECT_FALSE(shell->window_visible("welcome").value());
    // A label that is in use cannot be given to a second window, even while the first is hidden.
    EXPECT_FALSE(shell->create_window(probe_window("welcome")).has_value());
}

TEST_F(GtkShellTest, ClipboardAndMonitorsAnswer) {
    // The shell works without any window, since neither the clipboard nor the monitors need one.
    auto shell = build({});
    ASSERT_TRUE(shell);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    ASSERT_TRUE(shell->set_clipboard_text("copied text").has_value());
    // Waits in the main loop until the clipboard has answered and gives a copy that the caller
    // must free; null stands for no text.
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    EXPECT_STREQ(text, "copied text");
    g_free(text);

    // Sets two forms at once: a program that takes only plain text gets "bold", one that asks for
    // text/html gets the markup.
    ASSERT_TRUE(shell->set_clipboard_html("<b>bold</b>", "bold").has_value());
    text = gtk_clipboard_wait_for_text(clipboard);
    EXPECT_STREQ(text, "bold");
    g_free(text);
    GtkSelectionData* html =
        gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("text/html"));
    ASSERT_NE(html, nullptr);
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(html, &length);
    // The bytes are taken with their length instead of as a C string, so anything extra at the end
    // would fail the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)),
              "<b>bold</b>");
    gtk_selection_data_free(html);

    const auto monitors = shell->monitors();
    ASSERT_TRUE(monitors.has_value());
    ASSERT_EQ(monitors->size(), 1u);
    // The display of the test desktop has a single monitor of this size. The tests of the snip
    // overlay use the same size to cover it.
    EXPECT_EQ(monitors->front().size, (PhysicalSize{1600, 1000}));
}

TEST_F(GtkShellTest, HiddenWindowsLoadTheirPagesOnceTheWindowShownAtSetUpHasDrawnItsOwn) {
    std::vector<WindowEntry> entries;
    for (const char* label : {"main", "popup", "welcome"}) {
        WindowEntry entry = probe_window(label);
        // Overrides probe_window's default. All three start hidden, and "welcome" is shown by the
        // set-up callback.
        entry.visible = false;
        entries.push_back(std::move(entry));
    }
    auto shell = build(entries, std::string(app::content_security_policy), "welcome");
    ASSERT_TRUE(shell);
    for (const WindowEntry& entry : entries) {
        wait_for_probe(*shell, entry.label);
    }
    // Waiting for each page above proves that every one loads in the end; this proves that the
    // hidden ones did not begin too early.
    expect_loaded_after(*shell, "welcome", {"main", "popup"});
}

// The hidden pages wait for the first window shown during set-up; a set-up that shows none, as a start
// into the tray, must not keep them waiting.
TEST_F(GtkShellTest, HiddenPagesWaitForTheWindowShownDuringSetUpOnlyWhenOneIsShown) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "welcome shown" : "nothing shown");
        std::vector<WindowEntry> entries;
        for (const char* label : {"main", "welcome"}) {
            WindowEntry entry = probe_window(label);
            entry.visible = false;
            entries.push_back(std::move(entry));
        }
        // Differs from every text answer_text is expected to give here, so the check below tells
        // whether the callback really asked to show the window.
        std::string answer = "not asked";
        // The callback runs during build, so the captured references are still good. The window is
        // shown from here, not through the `shown` argument, to cover a show call made anywhere in
        // set-up.
        auto shell = build(entries, std::string(app::content_security_policy), std::nullopt, [&](Shell& app) {
            if (shown) {
                answer = answer_text(app.show_window("welcome"));
            }
        });
        ASSERT_TRUE(shell);
        EXPECT_EQ(answer, shown ? "done" : "not asked");
        // In the second round nothing is ever shown, and both pages must load all the same.
        wait_for_probe(*shell, "welcome");
        wait_for_probe(*shell, "main");
        EXPECT_EQ(shell->window_visible("welcome").value(), shown);
        if (shown) {
            expect_loaded_after(*shell, "welcome", {"main"});
        }
    }
}

// Hidden windows created while the first shown page loads are made later; each must still come up on its
// own, with its page, its owner and its events, and keep what it was told before it was made.
TEST_F(GtkShellTest, HiddenWindowsMadeAfterTheShownPageWorkAsIfMadeAtSetUp) {
    std::vector<WindowEntry> entries;
    for (const auto& [label, title] :
         {std::pair{"main", "Main probe"}, std::pair{"settings", "Settings probe"},
          std::pair{"popup", "Popup probe"}, std::pair{"welcome", "Welcome probe"}}) {
        WindowEntry entry = probe_window(label);
        entry.title = title;
        entry.visible = false;
        entries.push_back(std::move(entry));
    }
    // Index 1 is "settings" in the list above, so reordering that list means changing this too.
    entries[1].owner = "main";
    // Asked during set-up, while the shown page loads and the others wait.
    std::vector<std::pair<std::string, std::string>> answers;
    auto shell = build(entries, std::string(app::content_security_policy), "welcome", [&](Shell& app) {
        // The elements of a braced list are evaluated from left to right, so the shell is asked in
        // the order written. The answers are compared as one table after build, which shows every
        // difference at once.
        answers = {
            {"main visible", answer_text(app.window_visible("main"))},
            {"main focused", answer_text(app.window_focused("main"))},
            {"main hidden", answer_text(app.hide_window("main"))},
            {"main corners", answer_text(app.round_window_corners("main"))},
            {"popup moved", answer_text(app.move_window("popup", PhysicalPosition{40, 30}))},
            // Made before its owner is.
            {"settings enabled", answer_text(app.set_window_enabled("settings", true))},
            {"unknown visible", answer_text(app.window_visible("nowhere"))},
        };
    });
    ASSERT_TRUE(shell);
    // A window that is still to be made answers like a hidden one, and requests to it succeed.
    // Only a label that was never created is an error.
    const std::vector<std::pair<std::string, std::string>> expected_answers = {
        {"main visible", "false"},
        {"main focused", "false"},
        {"main hidden", "done"},
        {"main corners", "done"},
        {"popup moved", "done"},
        {"settings enabled", "done"},
        {"unknown visible", window_not_found("nowhere").text_form()},
    };
    EXPECT_EQ(answers, expected_answers);

    // Nothing asks for the others: they come up once the shown page is in.
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(20s);
    // Looks at GTK's own list of windows and asks the shell nothing, because a request to the
    // shell might itself bring a window up.
    const auto all_made = [&] {
        return std::ranges::all_of(
            entries, [](const WindowEntry& entry) { return toplevel_titled(entry.title) != nullptr; });
    };
    while (!all_made() && std::chrono::steady_clock::now() < deadline) {
        // Handles what is pending without blocking; the pause after it keeps the wait from taking
        // a whole processor.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(20000);
    }
    ASSERT_TRUE(all_made());
    for (const WindowEntry& entry : entries) {
        wait_for_probe(*shell, entry.label);
    }
    expect_loaded_after(*shell, "welcome", {"main", "settings", "popup"});
    // "settings" was asked for during set-up, before its owner had been made, and must still end
    // up attached to it.
    EXPECT_EQ(gtk_window_get_transient_for(toplevel_titled("Settings probe")), toplevel_titled("Main probe"));
    int x = 0;
    int y = 0;
    gtk_window_get_position(toplevel_titled("Popup probe"), &x, &y);
    // The move was requested while the window did not exist yet, so its position had to be kept
    // and applied when it was made.
    EXPECT_EQ(std::pair(x, y), std::pair(40, 30));

    EXPECT_EQ(
        call_in_page(*shell, "main", "window.call('event.listen', {event: 'recording-status', handler: 1})"),
        json_of(R"({"ok":true,"answer":null})"));
    // Sent to the one window rather than to all, so it also shows that a window made late can be
    // reached under its label.
    ASSERT_TRUE(shell->emit_to("main", "recording-status", "7").has_value());
    EXPECT_EQ(await_in_page(*shell, "main", "return window.received.map(e => e.payload)", "[7]"), "[7]");
    ASSERT_TRUE(shell->show_window("main").has_value());
    EXPECT_TRUE(shell->window_visible("main").value());
}

TEST_F(GtkShellTest, EveryWindowOfTheSetHasItsOwnSizeWhateverItsPageHolds) {
    if (!testing::program_available("xwininfo")) {
        GTEST_SKIP() << "xwininfo is not installed";
    }
    std::vector<WindowEntry> entries;
    for (WindowEntry entry : app::window_set()) {
        // Only the page is replaced; title, size and the other properties stay those of the
        // program's own window set.
        entry.url = "index.html";
        entries.push_back(std::move(entry));
    }
    auto shell = build(entries);
    ASSERT_TRUE(shell);
    // A page far larger than any window, grown while the windows are hidden as the program creates them:
    // the fixed windows must not take its size when they are shown.
    for (const WindowEntry& entry : entries) {
        wait_for_probe(*shell, entry.label);
        // Makes the body 2000 by 3000 pixels. Reading scrollHeight forces a layout, so the page
        // really has that size before its window is shown.
        ASSERT_EQ(evaluate_in_page(*shell, entry.label,
                                   "document.body.style.width = '2000px'; document.body.style.height = "
                                   "'3000px'; return document.body.scrollHeight"),
                  "3000");
    }
    for (const WindowEntry& entry : entries) {
        ASSERT_TRUE(shell->show_window(entry.label));
    }
    // The snip overlay covers the monitor it is put on.
    ASSERT_TRUE(shell->resize_window("snip", PhysicalSize{1600, 1000}));

    // The last entry is the snip overlay, which was resized to the monitor above; the others must
    // have the size from their own entry.
    const struct {
        const char* title;
        const char* size;
    } expected[] = {
        {"Quorvale", "1120×720"},           {"Settings", "760×620"},
        {"Welcome to Quorvale", "880×620"}, {"Quorvale quick start", "420×300"},
        {"Quorvale recording", "260×44"},   {"Quorvale screenshot", "1600×1000"},
    };
    // Builds one line per window, so a failure shows the sizes of all of them together, along with
    // any error from xwininfo.
    auto sizes = [&] {
        std::string table;
        for (const auto& window : expected) {
            table +=
                std::string(window.title) + " " + x_window_size(session().display(), window.title) + "\n";
        }
        return table;
    };
    std::string wanted;
    for (const auto& window : expected) {
        wanted += std::string(window.title) + " " + window.size + "\n";
    }
    // The window manager's answers come through the main loop: let it run until the sizes settle.
    std::string seen = sizes();
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(5s);
    // Each round handles the pending events first and measures again afterwards; measuring without
    // running the loop would keep seeing the sizes from before the window manager's answer.
    while (seen != wanted && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(20000);
        seen = sizes();
    }
    EXPECT_EQ(seen, wanted);
}

// A hidden window resized (the snip overlay, sized to its monitor ahead of a screenshot) has its page laid
// out at the new size before it shows, not only once it is on the screen; showing it keeps that size.
TEST_F(GtkShellTest, AHiddenWindowsPageTakesItsNewSizeBeforeTheWindowShows) {
    // A copy of the program's own entry, so the window has the overlay's real properties and only
    // its page differs.
    WindowEntry entry = *app::window_set_entry("snip");
    entry.url = "index.html";
    auto shell = build({entry});
    ASSERT_TRUE(shell);
    wait_for_probe(*shell, "snip");
    const std::string viewport = "return `${window.innerWidth}x${window.innerHeight}`";
    // Two sizes in turn, the second one smaller, so a page that follows only its first resize or
    // only grows would be caught.
    for (const PhysicalSize size : {PhysicalSize{1600, 1000}, PhysicalSize{1024, 768}}) {
        ASSERT_TRUE(shell->resize_window("snip", size));
        // The page's answer comes back as JSON text.
        const std::string wanted =
            "\"" + std::to_string(size.width) + "x" + std::to_string(size.height) + "\"";
        EXPECT_EQ(await_in_page(*shell, "snip", viewport, wanted), wanted);
        // The page must have its new layout while the window is still hidden; a window that had
        // been shown for it would defeat the purpose.
        EXPECT_EQ(shell->window_visible("snip"), false);
    }
    ASSERT_TRUE(shell->show_window("snip"));
    // Showing must not bring back the entry's size or the larger one set before; the last resize
    // counts.
    EXPECT_EQ(await_in_page(*shell, "snip", viewport, "\"1024x768\""), "\"1024x768\"");
}

// A hidden window shows where it was last sent, also back to a place it was sent before and moved away
// from while shown: the snip overlay's round, placed and shown off the screen, placed on its monitor,
// shown and focused there, then hidden, twice.
TEST_F(GtkShellTest, AHiddenWindowShowsWhereItWasSentLast) {
    if (!testing::program_available("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    WindowEntry entry = *app::window_set_entry("snip");
    entry.url = "index.html";
    auto shell = build({entry});
    ASSERT_TRUE(shell);
    const std::string& display = session().display();
    // Kept outside the lambda so that the failure messages can print the last position measured.
    testing::WindowGeometry seen;
    const auto shown_at = [&](PhysicalPosition position) {
        return testing::wait_until(
            [&] {
                const auto id = testing::shown_window_id(display, entry.title);
                seen = id ? testing::window_geometry(display, *id) : testing::WindowGeometry{};
                // Without a shown window the geometry is only a default value, so the id has to be
                // checked too before a position counts as a match.
                return id && seen.x == position.x && seen.y == position.y;
            },
            5s);
    };
    // Far outside the screen of 1600 by 1000, so the window counts as shown to the X server while
    // nothing of it can be seen.
    const PhysicalPosition away{-30000, -30000};
    const PhysicalPosition monitor{40, 30};
    // In the second round the window is hidden at the monitor's position and sent away again to a
    // place it has already been.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The position is given before and after the resize, and neither the resize nor the
        // repeated move may leave the window elsewhere.
        ASSERT_TRUE(shell->move_window("snip", away));
        ASSERT_TRUE(shell->resize_window("snip", {1024, 768}));
        ASSERT_TRUE(shell->move_window("snip", away));
        ASSERT_TRUE(shell->show_window("snip"));
        EXPECT_TRUE(shown_at(away)) << seen.x << "," << seen.y;
        // From here the window is already on the screen, so the same calls now move a window that
        // the window manager handles.
        ASSERT_TRUE(shell->move_window("snip", monitor));
        ASSERT_TRUE(shell->resize_window("snip", {1024, 768}));
        ASSERT_TRUE(shell->move_window("snip", monitor));
        ASSERT_TRUE(shell->show_window("snip"));
        ASSERT_TRUE(shell->focus_window("snip"));
        EXPECT_TRUE(shown_at(monitor)) << seen.x << "," << seen.y;
        ASSERT_TRUE(shell->hide_window("snip"));
    }
}

// Before its page draws anything, while its web process is still starting, a window whose entry gives a
// colour shows that colour, not the theme's light window background; the probe page paints no background of
// its own, so the colour stays where the page has no text.
TEST_F(GtkShellTest, AWindowWithAColourOfItsOwnShowsItFromItsFirstFrame) {
    if (!testing::program_available("xwininfo")) {
        GTEST_SKIP() << "xwininfo is not installed";
    }
    for (WindowEntry entry : app::window_set()) {
        if (!entry.background) {
            // Windows without a colour of their own take the theme's background, for which there
            // is nothing to compare.
            continue;
        }
        SCOPED_TRACE(entry.label);
        entry.url = "index.html";
        // Declared inside the loop, so each shell and its window are released before the next one
        // is made and titles cannot be mixed up.
        auto shell = build({entry});
        ASSERT_TRUE(shell);
        GtkWindow* window = toplevel_titled(entry.title);
        ASSERT_NE(window, nullptr);
        // Realizing creates the X window without showing it, so its id is known before the first
        // frame. The flush sends the request to the server, where xwininfo, a separate client,
        // looks for it.
        gtk_widget_realize(GTK_WIDGET(window));
        gdk_display_flush(gdk_display_get_default());
        const std::uint32_t xid = x_window_id(session().display(), entry.title);
        ASSERT_NE(xid, 0U);
        // Written in the same format as the sampler's colours, so the two can be compared as text.
        char expected[8];
        std::snprintf(expected, sizeof expected, "#%02x%02x%02x", entry.background->red,
                      entry.background->green, entry.background->blue);
        // The bottom-right corner, clear of the probe page's heading.
        PixelSampler sampler(session().display(), xid, static_cast<std::int16_t>(entry.size.width - 4),
                             static_cast<std::int16_t>(entry.size.height - 4));
        // The sampler is already running at this point; started after the show call, it could miss
        // the first frames, which are the ones that matter.
        ASSERT_TRUE(shell->show_window(entry.label));
        wait_for_probe(*shell, entry.label);
        // A few frames after the page has run.
        await_in_page(*shell, entry.label,
                      "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => "
                      "r(1))))",
                      "1");
        const int samples = sampler.samples();
        // The set must hold exactly this colour. A single frame in another colour adds a second
        // element, and a sampler that saw nothing leaves the set empty, so both fail.
        EXPECT_EQ(sampler.stop(), std::set<std::string>{expected}) << samples << " samples";
    }
}

// Readings meant for the screen reach the shown windows' pages only; a hidden window's page still gets every
// other event, and the readings again once it is shown.
TEST_F(GtkShellTest, ReadingsForTheScreenSkipTheHiddenWindows) {
    auto shell = build({probe_window("main"), probe_window("popup")});
    ASSERT_TRUE(shell);
    for (const char* label : {"main", "popup"}) {
        wait_for_probe(*shell, label);
        // Each page listens to both events, so the differences below come only from how they were
        // sent.
        for (const char* event : {"recording-level", "recording-status"}) {
            ASSERT_EQ(call_in_page(
                          *shell, label,
                          std::string("window.call('event.listen', {event: '") + event + "', handler: 1})"),
                      json_of(R"({"ok":true,"answer":null})"));
        }
    }
    const auto payloads = "return window.received.map(e => e.payload)";
    // With main hidden, the reading 1 goes to the popup alone while the status 2 goes to both.
    ASSERT_TRUE(shell->hide_window("main"));
    ASSERT_TRUE(shell->emit_to_shown("recording-level", "1"));
    ASSERT_TRUE(shell->emit_all("recording-status", "2"));
    ASSERT_EQ(await_in_page(*shell, "popup", payloads, "[1,2]"), "[1,2]");
    // 2 was sent after 1, so a list with 2 but without 1 shows that the reading was skipped and is
    // not merely late.
    ASSERT_EQ(await_in_page(*shell, "main", payloads, "[2]"), "[2]");

    ASSERT_TRUE(shell->show_window("main"));
    ASSERT_TRUE(shell->emit_to_shown("recording-level", "3"));
    // Showing the window again brings new readings but not the one it missed: 2 is followed by 3,
    // and 1 never appears.
    EXPECT_EQ(await_in_page(*shell, "main", payloads, "[2,3]"), "[2,3]");
    EXPECT_EQ(await_in_page(*shell, "popup", payloads, "[1,2,3]"), "[1,2,3]");
}

// Separators read as this: they have no action of their own.
constexpr int separator = -1;

// `suppressed` tells that the handler took the event, so that WebKit shows no menu. `entries`
// holds what was left in the menu in either case, as stock action numbers.
struct ShownMenu {
    bool suppressed = false;
    std::vector<int> entries;
};

// What a right-click on the given kind of spot shows, starting from WebKit's own entries for a text
// field. The pointer was over that spot; WebKit's hit test for the click may say otherwise (`told`).
ShownMenu right_click(unsigned context, std::optional<unsigned> told = std::nullopt) {
    // A new view has a floating reference. Sinking it makes this function the owner, which the
    // unref at the end relies on.
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    install_edit_menu(view);
    WebKitContextMenu* menu = webkit_context_menu_new();
    // Holds entries that must disappear, such as reload and inspect, and lacks "select all", which
    // the edit menu has to add itself.
    for (const WebKitContextMenuAction action :
         {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
          WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    }
    auto* over =
        WEBKIT_HIT_TEST_RESULT(g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", context, nullptr));
    // Must come before the context-menu signal: it tells the view's handler what lies under the
    // pointer, and the handler needs that when the click's own hit test says something else.
    g_signal_emit_by_name(view, "mouse-target-changed", over, 0u);
    auto* hit = WEBKIT_HIT_TEST_RESULT(
        g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", told.value_or(context), nullptr));
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    gboolean handled = FALSE;
    // Emitting the signal by hand runs the installed handler without a real click or a visible
    // menu; the handler's return value ends up in `handled`.
    g_signal_emit_by_name(view, "context-menu", menu, event, hit, &handled);
    g_object_unref(over);

    ShownMenu shown;
    shown.suppressed = handled == TRUE;
    // The list belongs to the menu, so unlike the list of toplevels it is not freed here.
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        shown.entries.push_back(webkit_context_menu_item_is_separator(entry)
                                    ? separator
                                    : static_cast<int>(webkit_context_menu_item_get_stock_action(entry)));
    }
    gdk_event_free(event);
    g_object_unref(hit);
    g_object_unref(menu);
    g_object_unref(view);
    return shown;
}

TEST_F(GtkShellTest, TheEditMenuOnEditableOrSelectedTextHoldsOnlyTheEditEntries) {
    // No shell is built in this test, so GTK has to be initialised here before a web view can be
    // made.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // Compared in order. Delete, emoji, reload and inspect were in the menu WebKit offered and
    // must be gone.
    const std::vector<int> edit_entries = {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                           WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator,
                                           WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
    // Selected text outside a text field gets the same menu as the field itself, so both kinds of
    // spot are compared with one list.
    for (const unsigned context : std::initializer_list<unsigned>{
             WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT | WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE,
             WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION}) {
        const ShownMenu shown = right_click(context);
        EXPECT_FALSE(shown.suppressed) << context;
        EXPECT_EQ(shown.entries, edit_entries) << context;
    }
}

TEST_F(GtkShellTest, ARightClickAnywhereElseShowsNoMenu) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    for (const unsigned context : std::initializer_list<unsigned>{
             WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT,
             WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT | WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK,
             WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT | WEBKIT_HIT_TEST_RESULT_CONTEXT_IMAGE}) {
        // Links and pictures count as "anywhere else" too, although WebKit has menus of its own
        // for them.
        EXPECT_TRUE(right_click(context).suppressed) << context;
    }
    // Once an edit menu has shown, WebKit tells every later click that it landed in that text field.
    EXPECT_TRUE(right_click(WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT,
                            WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT | WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE)
                    .suppressed);
}

// The text of the tooltip on the screen, after the main loop has done what it had to; empty while none shows.
std::string shown_tooltip() {
    // Tooltips appear and go through timers and events of the main loop, so without this the
    // function would keep reporting an old state.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::string text;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each != nullptr; each = each->next) {
        GtkWidget* window = GTK_WIDGET(each->data);
        // GTK keeps a tooltip window after it has been hidden, so the type alone is not enough;
        // the window must also be mapped.
        if (gtk_window_get_type_hint(GTK_WINDOW(window)) != GDK_WINDOW_TYPE_HINT_TOOLTIP ||
            !gtk_widget_get_mapped(window)) {
            continue;
        }
        // The label sits somewhere inside nested containers, so the function calls itself for each
        // child. It is a std::function because gtk_container_foreach takes a plain function
        // pointer and can carry it only as the data pointer.
        std::function<void(GtkWidget*)> read = [&](GtkWidget* widget) {
            if (GTK_IS_LABEL(widget)) {
                text = gtk_label_get_text(GTK_LABEL(widget));
            } else if (GTK_IS_CONTAINER(widget)) {
                gtk_container_foreach(
                    GTK_CONTAINER(widget),
                    [](GtkWidget* child, gpointer reader) {
                        (*static_cast<std::function<void(GtkWidget*)>*>(reader))(child);
                    },
                    &read);
            }
        };
        read(window);
    }
    g_list_free(toplevels);
    return text;
}

TEST_F(GtkShellTest, ATooltipNeverOutlivesItsElementUnderAPointerAtRest) {
    if (!testing::program_available("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    auto shell = build({probe_window("main")});
    wait_for_probe(*shell, "main");
    const std::string& display = session().display();
    // The shell's only window here has the default title "Probe", so the title is enough to find
    // it.
    const auto window = testing::shown_window_id(display, "Probe");
    ASSERT_TRUE(window.has_value());
    // Coordinates count from the window's corner. In the window of 400 by 300, (40, 40) lies on
    // the card of 300 by 200 and (390, 290) lies outside it.
    const auto point_at = [&](int x, int y) {
        const auto moved = testing::xdotool(
            display, {"mousemove", "--window", *window, std::to_string(x), std::to_string(y)});
        ASSERT_EQ(moved.exit_code, 0) << moved.err;
    };
    // Waits for the exact text; an empty string stands for no tooltip on the screen.
    const auto tooltip_becomes = [](const std::string& text) {
        return testing::wait_until([&] { return shown_tooltip() == text; }, 5s);
    };
    // A failure card under the pointer, and what the page then does to it while the pointer rests.
    struct Case {
        const char* what;
        const char* change;
        const char* tooltip_after;
    };
    const Case cases[] = {
        {"removed", "card.remove()", ""},
        {"retitled", "card.title = 'Retry'", "Retry"},
        {"replaced by the steps", "card.replaceWith(Object.assign(card.cloneNode(), {title: 'Processing'}))",
         "Processing"},
        {"covered by a veil without a tooltip",
         "const veil = document.createElement('div'); veil.style = 'position: fixed; inset: 0';"
         "document.body.append(veil)",
         ""},
    };
    for (const Case& each : cases) {
        // Takes the pointer off the card and waits for the old tooltip to go, so that no case can
        // pass on the tooltip of the one before.
        point_at(390, 290);
        ASSERT_TRUE(tooltip_becomes("")) << each.what << ": " << shown_tooltip();
        // Replacing all children also removes what an earlier case left in the page, so every case
        // starts with one card and the same title.
        ASSERT_EQ(
            evaluate_in_page(*shell, "main",
                             "document.body.replaceChildren(Object.assign(document.createElement('div'), {"
                             "id: 'card', title: 'network_error', textContent: 'card',"
                             "style: 'position: fixed; left: 0; top: 0; width: 300px; height: 200px'}));"
                             "return true")
                .value_or(""),
            "true");
        // Moves onto the card only after it exists, because a tooltip is raised by the pointer's
        // motion over an element.
        point_at(40, 40);
        ASSERT_TRUE(tooltip_becomes("network_error")) << each.what << ": " << shown_tooltip();
        ASSERT_EQ(evaluate_in_page(*shell, "main",
                                   "const card = document.getElementById('card');" +
                                       std::string(each.change) + "; return true")
                      .value_or(""),
                  "true");
        // The pointer has not moved since the change, so no motion event can correct the tooltip;
        // it has to follow the page by itself.
        EXPECT_TRUE(tooltip_becomes(each.tooltip_after))
            << each.what << ": the tooltip still reads \"" << shown_tooltip() << '"';
    }
}

// Whether the chooser's filter shows a file of this name, as the chooser asks it.
bool shows(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    // Tells the filter which fields are filled in. Only the display name is, so a rule that needed
    // the path or the MIME type could not match here.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info) != FALSE;
}

TEST_F(GtkShellTest, FileChooserFiltersMatchExtensionsInAnyCaseAndStarShowsEveryFile) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    struct Case {
        FileFilter filter;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // The hidden names show that the dot is required ("wav", "talkwav") and that only the end of a
    // name counts ("talk.wav.txt"). The star also takes names without an extension, such as
    // "memo".
    const Case cases[] = {
        {{"Audio", {"wav", "mp3", "m4a"}},
         {"ZOOM0001.WAV", "UPPER.MP3", "Mixed.M4a", "talk.wav"},
         {"notes.txt", "wav", "memo", "talk.wav.txt", "talkwav"}},
        {{"All files", {"*"}}, {"notes.txt", "memo", "ZOOM0001.WAV"}, {}},
    };
    for (const Case& each : cases) {
        GtkFileFilter* filter = make_file_filter(each.filter);
        // A new filter has a floating reference; sinking it makes the unref at the end of the
        // round release it.
        g_object_ref_sink(filter);
        EXPECT_STREQ(gtk_file_filter_get_name(filter), each.filter.name.c_str());
        for (const char* name : each.shown) {
            EXPECT_TRUE(shows(filter, name)) << each.filter.name << ": " << name;
        }
        for (const char* name : each.hidden) {
            EXPECT_FALSE(shows(filter, name)) << each.filter.name << ": " << name;
        }
        g_object_unref(filter);
    }
}

TEST_F(GtkShellTest, NoFrameShowsTheProgramsPagesAndOnlyTheTopFrameSpeaksToTheProgram) {
    // The listener is added before the frame, so the violation cannot be reported before anyone
    // records it.
    constexpr const char* embed =
        "window.violations = []; document.addEventListener('securitypolicyviolation', "
        "e => window.violations.push(e.violatedDirective)); const frame = document.createElement('iframe'); "
        "frame.id = 'embedded'; frame.src = 'quorvale://localhost/settings.html'; "
        "document.body.append(frame); "
        "return 1";
    // Reading the title throws when there is no document the page may look into; "none" then
    // stands for a frame that shows nothing of the program's.
    constexpr const char* embedded_title =
        "try { return document.getElementById('embedded').contentDocument.title } catch (e) { return 'none' "
        "}";
    {
        // Lives in a block of its own, so that this shell is released before the same builder
        // makes the second one.
        auto shell = build({probe_window("main")});
        ASSERT_TRUE(shell);
        wait_for_probe(*shell, "main");
        ASSERT_EQ(evaluate_in_page(*shell, "main", embed).value(), "1");
        EXPECT_EQ(await_in_page(*shell, "main", "return window.violations.join()", "\"frame-src\""),
                  "\"frame-src\"");
        EXPECT_NE(evaluate_in_page(*shell, "main", embedded_title).value(), "\"Settings probe\"");
    }
    // Even where a policy let the page be embedded, its frame's messages reach nothing.
    std::string framing(app::content_security_policy);
    // If the policy no longer held this directive, find would give npos and replace would throw,
    // so the test cannot go on with an unchanged policy by mistake.
    framing.replace(framing.find("frame-src 'none'"), std::string_view("frame-src 'none'").size(),
                    "frame-src 'self'");
    auto shell = build({probe_window("main")}, framing);
    ASSERT_TRUE(shell);
    wait_for_probe(*shell, "main");
    ASSERT_EQ(evaluate_in_page(*shell, "main", embed).value(), "1");
    // Makes sure that the frame really holds the page this time; otherwise the silence checked
    // below would prove nothing.
    ASSERT_EQ(await_in_page(*shell, "main", embedded_title, "\"Settings probe\""), "\"Settings probe\"");
    // Posts straight to the message handler inside the frame, in the form of an invoke message, so
    // no bridge code in the page can hold it back before it reaches the shell.
    ASSERT_EQ(
        evaluate_in_page(*shell, "main",
                         "const handlers = document.getElementById('embedded').contentWindow.webkit"
                         ".messageHandlers; handlers.quorvale.postMessage(JSON.stringify({kind: 'invoke', "
                         "id: 50, command: 'from_the_frame', args: '{}'})); return 1")
            .value(),
        "1");
    // Messages are taken in order: once a later call of the top frame is answered, the frame's was seen.
    EXPECT_EQ(call_in_page(*shell, "main", "window.call('from_the_top', {})"),
              json_of(R"({"ok":true,"answer":{"echo":"from_the_top"}})"));
    // Exactly one call: the frame's command must not appear, not even under the label of the
    // window that holds it.
    EXPECT_EQ(calls, std::vector<std::string>{"main from_the_top {}"});
}

// Calls the core's reader cannot take still get their one answer through the real bridge, and run nothing.
TEST_F(GtkShellTest, ACallNestedTooDeeplyOrHoldingALoneSurrogateIsAnsweredWithWhatWasWrong) {
    auto shell = build({probe_window("main")});
    ASSERT_TRUE(shell);
    wait_for_probe(*shell, "main");
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"window.call('deep', JSON.parse('['.repeat(127) + ']'.repeat(127)))",
         "the call is nested too deeply"},
        {"window.call('deep', JSON.parse('['.repeat(5000) + ']'.repeat(5000)))",
         "the call is nested too deeply"},
        {"window.call('surrogate', {text: 'a\\ud800b'})", "the call is not valid text"},
    };
    // A call that is never answered shows as such, rather than holding the test.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(testing::scaled(5s)).count();
    for (const auto& each : cases) {
        // Whichever settles first is the answer: the call itself, or after the limit the text 'no
        // answer', which matches none of the expected objects.
        const std::string raced = "Promise.race([" + std::string(each.call) +
                                  ", new Promise((done) => setTimeout(() => done('no answer'), " +
                                  std::to_string(limit) + "))])";
        EXPECT_EQ(call_in_page(*shell, "main", raced),
                  (nlohmann::json{{"ok", false}, {"answer", each.answer}}))
            << each.call;
    }
    // Each call was answered with an error, and none of them may have reached the command handler
    // as well.
    EXPECT_TRUE(calls.empty());
}

TEST_F(GtkShellTest, ALargeCallIsReadOffTheMainThreadAndOneAboveTheLimitIsRefusedUnread) {
    auto shell = build({probe_window("main")});
    ASSERT_TRUE(shell);
    wait_for_probe(*shell, "main");
    // How long the main thread takes to answer another thread meanwhile, as the tray's queries need it.
    std::atomic<bool> measuring{true};
    std::atomic<long long> slowest_ms{0};
    std::atomic<bool> probed{false};
    // has_window is called from this other thread but needs the main thread for its answer, so the
    // time it takes shows how long the main thread was busy with something else.
    std::jthread prober([&] {
        while (measuring) {
            const auto start = std::chrono::steady_clock::now();
            (void)shell->has_window("main");
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
            // Only this thread writes the value, so reading and storing it in two steps loses
            // nothing; the atomic is there for the main thread that prints it.
            slowest_ms = std::max(slowest_ms.load(), static_cast<long long>(took));
        }
        // Set after the last query has returned, which tells the main thread that nothing waits
        // for it any more.
        probed = true;
    });
    auto timed_call = [&](const std::string& call) {
        const auto start = std::chrono::steady_clock::now();
        auto answer = call_in_page(*shell, "main", call);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return std::make_pair(answer, static_cast<long long>(took.count()));
    };

    // 64 << 20 is 67,108,864 letters, above the limit; the second call's 15 << 20, or 15,728,640,
    // stays below it.
    const auto [refused, refused_ms] = timed_call("window.call('big', {text: 'a'.repeat(64 << 20)})");
    EXPECT_EQ(refused["ok"], false);
    // Only the beginning of the text is fixed, since what follows it is not part of the check. The
    // dump is cut to 200 characters so that a wrong answer does not print millions of letters.
    EXPECT_TRUE(refused["answer"].is_string() &&
                refused["answer"].get<std::string>().starts_with("the call is too large: "))
        << refused.dump().substr(0, 200);
    const auto [taken, taken_ms] = timed_call("window.call('large', {text: 'a'.repeat(15 << 20)})");
    EXPECT_EQ(taken, json_of(R"({"ok":true,"answer":{"echo":"large"}})"));
    measuring = false;
    // Its last query may still wait for this (the main) thread.
    while (!probed) {
        // Joining straight away could block for good, with each thread waiting for the other;
        // running the loop lets the last query be answered first.
        g_main_context_iteration(nullptr, FALSE);
    }
    prober.join();
    // One entry only: the refused call never got as far as the command handler.
    ASSERT_EQ(calls.size(), 1u);
    // The empty form is 22 characters long, so the recorded call must have 15,728,640 + 22 =
    // 15,728,662; a text cut short on the way would be noticed.
    EXPECT_EQ(calls[0].size(), std::string(R"(main large {"text":""})").size() + (std::size_t{15} << 20));
    // The times are printed and not checked, so a slow machine does not fail the test.
    std::printf(
        "a 64 MiB call answered in %lld ms, a 15 MiB call in %lld ms; the main thread answered "
        "another thread within %lld ms throughout\n",
        refused_ms, taken_ms, slowest_ms.load());
}

}  // namespace
}  // namespace quorvale::platform
