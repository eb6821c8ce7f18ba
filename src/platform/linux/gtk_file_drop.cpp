#include "platform/linux/gtk_file_drop.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace quorvale::platform {

namespace {

struct DropState {
    std::function<void(std::string)> emit;
    std::vector<std::string> paths;
    bool entered = false;
    bool asked = false;     // data asked for while entering
    bool dropping = false;  // data asked for by the drop
    int x = 0;
    int y = 0;
};

GdkAtom uri_list() {
    return gdk_atom_intern_static_string("text/uri-list");
}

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
    g_signal_stop_emission_by_name(widget, "drag-motion");
    state.x = x;
    state.y = y;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (!state.entered && !state.asked) {
        state.asked = true;
        gtk_drag_get_data(widget, context, uri_list(), time);
    } else if (state.entered) {
        send(state, "over", widget);
    }
    return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto& state = *static_cast<DropState*>(data);
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK leaves before every drop too; that leave is not the user's.
    if (state.entered && !state.dropping) {
        send(state, "leave", widget);
    }
    if (!state.dropping) {
        state.entered = false;
        state.asked = false;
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
    g_object_set_data_full(G_OBJECT(view), "quorvale-file-drop", state.release(), [](gpointer data) {
        std::unique_ptr<DropState> owned(static_cast<DropState*>(data));
    });
    gtk_drag_dest_set(view, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(&on_motion), raw);
    g_signal_connect(view, "drag-leave", G_CALLBACK(&on_leave), raw);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drop), raw);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_received), raw);
}

}  // namespace quorvale::platform
