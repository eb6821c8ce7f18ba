// Prints, side by side: a no-op command's round trip from a page through the desktop shell's door (the
// "quorvale" script message handler of the GTK shell, the page router and the command door, answered
// through the injected bridge) against a bare page's round trip (a minimal WebKitGTK page posting the same
// JSON text to a native handler that answers it at once through the same call into the page). Both run on
// a private X display, one after the other in paired rounds; each call waits for the one before. Calls per
// second and the median latency (of batches of calls, below), each a median of the rounds.
// Usage: page_door_bench [calls a round, default 5000] [rounds, default 5]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench_programs.hpp"
#include "door_no_ops.hpp"
#include "ipc/command_door.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "support/desktop_session.hpp"
#include "support/fixture_pages.hpp"

namespace {

using namespace quorvale;
using bench::median;
using bench::quantile;

// A page's clock is coarse (WebKit rounds performance.now() to the millisecond), so a latency is the mean
// of a batch of calls, and the median is of those means.
constexpr int batch = 50;

struct Figures {
    double calls_per_second = 0;
    double median_us = 0;
};

// The loop run in a page: `count` calls of `invoke` one after another, timed in batches.
std::string loop_script(const std::string& invoke, int count) {
    return "const invoke = " + invoke + ";\n" + "const count = " + std::to_string(count) +
           ", batch = " + std::to_string(batch) +
           ";\n"
           "const batches = [];\n"
           "const start = performance.now();\n"
           "for (let done = 0; done < count; done += batch) {\n"
           "  const before = performance.now();\n"
           "  for (let i = 0; i < batch; ++i) { await invoke(); }\n"
           "  batches.push((performance.now() - before) / batch);\n"
           "}\n"
           "return {total: performance.now() - start, batches};\n";
}

std::optional<Figures> figures_of(const std::string& json, int count) {
    const auto value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object() || !value.contains("total") || !value.contains("batches")) {
        return std::nullopt;
    }
    auto batches = value["batches"].get<std::vector<double>>();
    if (batches.empty()) {
        return std::nullopt;
    }
    std::ranges::sort(batches);
    const double total_ms = value["total"].get<double>();
    return Figures{count / (total_ms / 1000), batches[batches.size() / 2] * 1000};
}

// Runs a function body in the view (awaited) and answers its value as JSON, turning the main loop meanwhile.
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script) {
    struct Pending {
        bool done = false;
        std::optional<std::string> answer;
    } pending;
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* into = static_cast<Pending*>(data);
            into->done = true;
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                    result, &error);
            if (value == nullptr) {
                std::fprintf(stderr, "the page's script failed: %s\n", error ? error->message : "no result");
                g_clear_error(&error);
                return;
            }
            char* json = jsc_value_to_json(value, 0);
            into->answer = json ? json : "null";
            g_free(json);
            g_object_unref(value);
        },
        &pending);
    while (!pending.done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return pending.answer;
}

// Waits, turning the main loop, until the page's script answers `true`.
bool wait_for_page(WebKitWebView* view, const std::string& condition) {
    for (int tries = 0; tries < 3000; ++tries) {
        if (evaluate(view, "return " + condition) == "true") {
            return true;
        }
        g_usleep(10000);
    }
    return false;
}

// The first web view inside the widget.
WebKitWebView* view_within(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        return WEBKIT_WEB_VIEW(widget);
    }
    if (!GTK_IS_CONTAINER(widget)) {
        return nullptr;
    }
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* each = children; each != nullptr && found == nullptr; each = each->next) {
        found = view_within(GTK_WIDGET(each->data));
    }
    g_list_free(children);
    return found;
}

// The web view of this process's window with the title, once the shell has made it.
WebKitWebView* view_titled(const char* title) {
    GList* toplevels = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    for (GList* each = toplevels; each != nullptr && found == nullptr; each = each->next) {
        const char* named = gtk_window_get_title(GTK_WINDOW(each->data));
        if (named != nullptr && std::string_view(named) == title) {
            found = view_within(GTK_WIDGET(each->data));
        }
    }
    g_list_free(toplevels);
    return found;
}

// The bare page: a handler that answers each message at once by handing its text back to the page.
constexpr const char* bare_page = R"(<!doctype html><html><head><meta charset="utf-8"><script>
const pending = new Map();
let nextId = 1;
window.bareDeliver = (message) => {
  const call = pending.get(message.id);
  if (call) { pending.delete(message.id); call(message); }
};
window.bareInvoke = (command, args) => new Promise((resolve) => {
  const id = nextId++;
  pending.set(id, resolve);
  window.webkit.messageHandlers.bare.postMessage(JSON.stringify({kind: "invoke", id, command, args}));
});
window.bareReady = true;
</script></head><body>bare</body></html>)";

constexpr const char* bare_deliver = "window.bareDeliver(JSON.parse(message))";

void bare_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(text));
    g_free(text);
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), bare_deliver, -1,
                                                   g_variant_builder_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

WebKitWebView* open_bare_page() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "bare");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    // A web context of its own, drawing as the shell's pages draw on a display without a graphics processor.
    WebKitWebContext* context = webkit_web_context_new();
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(content, "script-message-received::bare", G_CALLBACK(&bare_message), view);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), bare_page, "http://bare.invalid/");
    gtk_widget_show_all(window);
    return WEBKIT_WEB_VIEW(view);
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = bench::smoke_run();
    const int count = argc > 1 ? std::max(batch, std::atoi(argv[1]) / batch * batch)
                      : smoke  ? batch * 2
                               : 5000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : smoke ? 1 : 5;

    testing::DesktopSession session;
    if (session.problem()) {
        std::fprintf(stderr, "no private desktop: %s\n", session.problem()->c_str());
        return 77;
    }
    ipc::CommandRuntime runtime(2);
    ipc::CommandDoor door(runtime);
    bench::install_no_ops(door);

    platform::ShellConfig config;
    config.context.assets = testing::fixture_pages();
    config.invoke = [&door](const platform::ShellHandle& app, const platform::CommandCall& call) {
        ipc::answer_shell_call(door, app, call);
    };
    config.setup = [](const platform::ShellHandle& app) -> base::Status {
        app->states().manage(std::make_shared<bench::Nothing>());
        platform::WindowEntry entry{
            .label = "main", .url = "index.html", .title = "Door", .size = {400, 300}};
        entry.visible = true;
        return app->create_window(entry);
    };
    platform::GtkShellBuilder builder;
    auto shell = builder.build(std::move(config));
    if (!shell) {
        std::fprintf(stderr, "the shell: %s\n", shell.error().text_form().c_str());
        return 1;
    }
    WebKitWebView* ours = nullptr;
    while ((ours = view_titled("Door")) == nullptr) {
        g_main_context_iteration(nullptr, TRUE);
    }
    WebKitWebView* bare = open_bare_page();
    if (!wait_for_page(ours, "typeof window.__quorvaleBridge === 'object'") ||
        !wait_for_page(bare, "window.bareReady === true")) {
        std::fputs("a page did not load\n", stderr);
        return 1;
    }

    struct Side {
        const char* what;
        WebKitWebView* view;
        std::string script;
        std::vector<Figures> runs;
    };
    std::vector<Side> sides{
        {"door, answered on the spot",
         ours,
         loop_script("() => window.__quorvaleBridge.invoke('snip_ready', {id: 1})", count),
         {}},
        {"door, body on the blocking pool",
         ours,
         loop_script("() => window.__quorvaleBridge.invoke('reveal_project', {name: 'x'})", count),
         {}},
        {"a bare page's message handler", bare, loop_script("() => window.bareInvoke('x', {})", count), {}},
    };
    std::printf("%d calls a round, one at a time, %d rounds, the order turned round every other round\n",
                count, rounds);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t at = 0; at < sides.size(); ++at) {
            Side& side = sides[round % 2 == 0 ? at : sides.size() - 1 - at];
            const auto answer = evaluate(side.view, side.script);
            const auto figures = answer ? figures_of(*answer, count) : std::nullopt;
            if (!figures) {
                std::fprintf(stderr, "%s: the loop did not answer\n", side.what);
                return 1;
            }
            side.runs.push_back(*figures);
        }
    }
    const auto summary = [](const Side& side) {
        std::vector<double> rates;
        std::vector<double> latencies;
        for (const Figures& run : side.runs) {
            rates.push_back(run.calls_per_second);
            latencies.push_back(run.median_us);
        }
        return Figures{median(rates), median(latencies)};
    };
    const Side& bare_side = sides.back();
    const Figures reference = summary(bare_side);
    for (std::size_t index = 0; index + 1 < sides.size(); ++index) {
        const Figures figures = summary(sides[index]);
        // On a loaded machine single rounds vary by more than the difference measured: the ratio is judged
        // round by round, beside the bare page's run of the same round.
        std::vector<double> ratios;
        for (std::size_t round = 0; round < sides[index].runs.size(); ++round) {
            ratios.push_back(sides[index].runs[round].calls_per_second /
                             bare_side.runs[round].calls_per_second);
        }
        std::printf(
            "%-34s ours %8.0f calls/s median %7.1f us   bare page %8.0f calls/s median %7.1f us   "
            "(pair by pair %.2fx the throughput, quartiles %.2f to %.2f; %.2fx the latency)\n",
            sides[index].what, figures.calls_per_second, figures.median_us, reference.calls_per_second,
            reference.median_us, median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75),
            figures.median_us / reference.median_us);
    }
    (*shell)->exit(0);
    return 0;
}
