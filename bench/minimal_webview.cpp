// The reference for the start-up benchmark: the least a GTK and WebKitGTK program does to show one page
// from memory in one window. Not a benchmark itself.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Minimal page</title></head>"
    "<body style=\"background:#0b0b0c;color:#eee;font-family:sans-serif\"><h1>Minimal "
    "page</h1></body></html>";

// The start-up benchmark's marks, in the program's own form.
void mark(const char* name) {
    // Only the variable's presence counts, so even an empty value turns the marks on.
    if (std::getenv("QUORVALE_STARTUP_MARKS") == nullptr) {
        return;
    }
    timespec now{};
    // The monotonic clock is shared by all processes and unaffected by clock changes, so a mark
    // can be compared with times another process took. It is printed as one count of nanoseconds:
    // 12 s and 5 ns give 12000000005.
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "quorvale-startup-mark %s %lld\n", name,
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    static bool requested = false;
    if (!requested) {
        requested = true;
        mark("page-request");
    }
    // The stream reads the literal in place; with no destroy function it won't try to free it.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(page, static_cast<gssize>(std::strlen(page)), nullptr);
    // Finishing the request takes its own reference to the stream, so ours is dropped right after.
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(page)), "text/html");
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    mark("main");
    gtk_init(&argc, &argv);
    mark("display");
    WebKitWebContext* context = webkit_web_context_new();
    mark("web-context");
    // Registered before the load below, since the context must know the scheme to route the page's
    // address to `serve`.
    webkit_web_context_register_uri_scheme(context, "minimal", &serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Minimal page");
    gtk_window_set_default_size(GTK_WINDOW(window), 880, 620);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // The context can be set only at construction; without it the view would use the default one,
    // where the scheme isn't registered.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Only starts the load; `serve` is called once gtk_main runs the loop.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "minimal://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
