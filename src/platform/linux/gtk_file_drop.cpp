/*
 * Turns GTK drag signals on a webview into JSON events for the page. The file names are not known
 * when a drag arrives, so the first motion asks for them and "enter" goes out once on_received has
 * them; later motions send "over". A drop asks for the data again, and its arrival sends "drop"
 * and ends the drag. The handlers share one DropState, whose flags tell on_received which request
 * an answer belongs to.
 */
#include "platform/linux/gtk_file_drop.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace quorvale::platform {

namespace {

struct DropState {
    DropState() = default;
    DropState(const DropState&) = delete;
    DropState& operator=(const DropState&) = delete;
    // A pending idle source holds a bare pointer to this state, so it has to go before the state
    // does.
    ~DropState() {
        if (leave_source != 0) {
            g_source_remove(leave_source);
        }
    }

    std::function<void(std::string)> emit;
    std::vector<std::string> paths;
    bool entered = false;
    bool asked = false;      // data asked for while entering
    bool dropping = false;   // data asked for by the drop
    guint leave_source = 0;  // a leave waiting to learn whether a drop follows it
    // Kept by on_leave because the idle callback receives only the state.
    GtkWidget* widget = nullptr;
    int x = 0;
    int y = 0;
};

GdkAtom uri_list() {
    return gdk_atom_intern_static_string("text/uri-list");
}

// GTK gives logical coordinates, so x = 100 at scale factor 2 is sent as 200. File names need not
// be UTF-8; the replace handler substitutes such bytes where the default one would throw out of a
// GTK callback.
void send(DropState& state, const char* type, GtkWidget* widget) {
    const int scale = gtk_widget_get_scale_factor(widget);
    nlohmann::json payload = {{"type", type}};
    if (std::string_view(type) != "leave") {
        payload["paths"] = state.paths;
        payload["position"] = {{"x", state.x * scale}, {"y", state.y * scale}};
    }
    state.emit(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(file);
            g_free(file);
        }
    }
    g_strfreev(uris);
    return paths;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& state = *static_cast<DropState*>(data);
    // Stopping the emission in this handler keeps the view's own default handler from running,
    // here and in the other three.
    g_signal_stop_emission_by_name(widget, "drag-motion");
    state.x = x;
    state.y = y;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    // The asked flag keeps further motions from repeating the request while its answer is on the
    // way.
    if (!state.entered && !state.asked) {
        state.asked = true;
        gtk_drag_get_data(widget, context, uri_list(), time);
    } else if (state.entered) {
        send(state, "over", widget);
    }
    return TRUE;
}

// The leave of a drag that went away without a drop.
gboolean on_leave_settled(gpointer data) {
    auto& state = *static_cast<DropState*>(data);
    // The source ends with this call, so its id is forgotten first; otherwise the destructor would
    // remove a source that no longer exists.
    state.leave_source = 0;
    // After a drop the flags stay as they are for on_received, which resets them.
    if (!state.dropping) {
        if (state.entered) {
            send(state, "leave", state.widget);
        }
        state.entered = false;
        state.asked = false;
    }
    return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto& state = *static_cast<DropState*>(data);
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK leaves just before every drop too, in the same turn of the main loop: a leave is told only once
    // that turn has passed without a drop, so the page still knows where the files are dropped.
    if (state.leave_source == 0) {
        state.widget = widget;
        state.leave_source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &on_leave_settled, &state, nullptr);
    }
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& state = *static_cast<DropState*>(data);
    g_signal_stop_emission_by_name(widget, "drag-drop");
    state.x = x;
    state.y = y;
    state.dropping = true;
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
}

void on_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                 guint time, gpointer data) {
    auto& state = *static_cast<DropState*>(data);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    state.paths = local_paths(selection);
    // The drop is checked first: if it overtakes the answer to the entry's request, the first data
    // to arrive completes the drop, with no "enter" before it.
    if (state.dropping) {
        send(state, "drop", widget);
        gtk_drag_finish(context, TRUE, FALSE, time);
        state.paths.clear();
        state.entered = false;
        state.asked = false;
        state.dropping = false;
        return;
    }
    if (state.asked && !state.entered) {
        state.entered = true;
        send(state, "enter", widget);
    }
}

}  // namespace

void install_file_drop(GtkWidget* view, std::function<void(std::string payload)> emit) {
    auto state = std::make_unique<DropState>();
    state->emit = std::move(emit);
    DropState* raw = state.get();
    // Call this once for a view, since setting the key again frees the state the connected
    // handlers point to.
    g_object_set_data_full(G_OBJECT(view), "quorvale-file-drop", state.release(), [](gpointer data) {
        std::unique_ptr<DropState> owned(static_cast<DropState*>(data));
    });
    // With no default behaviours set, GTK neither answers motions nor finishes drops itself;
    // on_motion and on_received do so.
    gtk_drag_dest_set(view, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(&on_motion), raw);
    g_signal_connect(view, "drag-leave", G_CALLBACK(&on_leave), raw);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drop), raw);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_received), raw);
}

}  // namespace quorvale::platform
