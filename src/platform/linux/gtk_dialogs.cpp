/*
 * Shows native file choosers and turns the user's choice into paths. The blocking functions run
 * the dialog and return its result directly. The page variant shows it and returns; a
 * heap-allocated PageDialog then keeps the chooser and the reply alive until on_page_response
 * takes it over, answers in JSON and frees both. Both open variants share open_chooser, and all
 * variants read the selection through chosen_files.
 */
#include "platform/linux/gtk_dialogs.hpp"

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "platform/page_messages.hpp"

namespace quorvale::platform {

namespace {

// A GtkFileChooserNative is no widget, so no window list keeps it alive: the creator holds the
// reference, and dropping it too early would take the dialog away.
struct ChooserUnref {
    void operator()(GtkFileChooserNative* chooser) const { g_object_unref(chooser); }
};
using ChooserPtr = std::unique_ptr<GtkFileChooserNative, ChooserUnref>;

// The glob of one extension ("mp3" gives "*.[mM][pP]3").
std::string extension_pattern(std::string_view extension) {
    // Only an extension that is exactly "*" is a wildcard; a star inside a longer one is escaped
    // below and matches literally.
    if (extension == "*") {
        return "*";
    }
    // GTK 3 compares patterns case by case; a class of both cases per letter makes "ZOOM0001.WAV" a "wav".
    std::string pattern = "*.";
    for (const char c : extension) {
        // The cast matters because std::isalpha is undefined for negative values, which a plain
        // char may hold for bytes above 127.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte) != 0) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            pattern += '\\';
            pattern += c;
        } else {
            // Digits, dots and the like have no case and pass unchanged, so "tar.gz" becomes
            // "*.[tT][aA][rR].[gG][zZ]".
            pattern += c;
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        gtk_file_chooser_add_filter(chooser, make_file_filter(filter));  // takes the floating reference
    }
}

ChooserPtr open_chooser(GtkWindow* parent, const OpenDialogOptions& options) {
    const GtkFileChooserAction action =
        options.directories ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    ChooserPtr chooser(gtk_file_chooser_native_new(options.title.empty() ? "Open" : options.title.c_str(),
                                                   parent, action, nullptr, nullptr));
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser.get());
    gtk_file_chooser_set_select_multiple(as_chooser, options.multiple);
    // The results are read as file names, so the choice is limited to files that have a local
    // path.
    gtk_file_chooser_set_local_only(as_chooser, TRUE);
    if (options.folder) {
        gtk_file_chooser_set_current_folder(as_chooser, options.folder->c_str());
    }
    add_filters(as_chooser, options.filters);
    return chooser;
}

// Takes over both the list and its strings, which GTK allocates for the caller: each string is
// freed once copied, then the list itself. No selection is a null list and gives an empty vector.
std::vector<std::filesystem::path> chosen_files(GtkFileChooser* chooser) {
    std::vector<std::filesystem::path> paths;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item != nullptr; item = item->next) {
        paths.emplace_back(static_cast<const char*>(item->data));
        g_free(item->data);
    }
    g_slist_free(names);
    return paths;
}

struct PageDialog {
    ChooserPtr chooser;
    PageReply reply;
    bool multiple = false;
};

// Runs once per page dialog and ends its life. The chooser belongs to owned, so dialog must not be
// used after this function returns.
void on_page_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PageDialog> owned(static_cast<PageDialog*>(data));
    // The handler's data is freed on return, so it is disconnected first; a further response would
    // otherwise reach a dangling pointer.
    g_signal_handlers_disconnect_by_data(dialog, data);
    if (response != GTK_RESPONSE_ACCEPT) {
        owned->reply(true, "null");
        return;
    }
    const auto paths = chosen_files(GTK_FILE_CHOOSER(dialog));
    // With multiple set the page gets an array even for one file, such as ["/a/x.wav"]; otherwise
    // it gets the bare string "/a/x.wav", or null if no path came back.
    nlohmann::json answer = nullptr;
    if (owned->multiple) {
        answer = nlohmann::json::array();
        for (const auto& path : paths) {
            answer.push_back(path.string());
        }
    } else if (!paths.empty()) {
        answer = paths.front().string();
    }
    // File names on Linux are arbitrary bytes. By default dump throws on invalid UTF-8, and here
    // the exception would pass through GTK's C code; replace substitutes the bad bytes, so such a
    // path reaches the page altered.
    owned->reply(true, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

GtkFileFilter* make_file_filter(const FileFilter& filter) {
    GtkFileFilter* made = gtk_file_filter_new();
    gtk_file_filter_set_name(made, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
        gtk_file_filter_add_pattern(made, extension_pattern(extension).c_str());
    }
    return made;
}

// Cancelling is not an error: it gives a successful result with an empty list.
base::Result<std::vector<std::filesystem::path>> run_open_dialog(GtkWindow* parent,
                                                                const OpenDialogOptions& options) {
    ChooserPtr chooser = open_chooser(parent, options);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get())) != GTK_RESPONSE_ACCEPT) {
        return std::vector<std::filesystem::path>{};
    }
    return chosen_files(GTK_FILE_CHOOSER(chooser.get()));
}

base::Result<std::optional<std::filesystem::path>> run_save_dialog(GtkWindow* parent,
                                                                  const SaveDialogOptions& options) {
    ChooserPtr chooser(gtk_file_chooser_native_new(options.title.empty() ? "Save" : options.title.c_str(),
                                                   parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser.get());
    // Makes the chooser ask before an existing file is accepted, so a returned path may name a
    // file that the caller will overwrite.
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    gtk_file_chooser_set_local_only(as_chooser, TRUE);
    if (options.folder) {
        gtk_file_chooser_set_current_folder(as_chooser, options.folder->c_str());
    }
    if (!options.file_name.empty()) {
        // Sets only the suggested name, so the file need not exist yet; the folder is set
        // separately above.
        gtk_file_chooser_set_current_name(as_chooser, options.file_name.c_str());
    }
    add_filters(as_chooser, options.filters);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get())) != GTK_RESPONSE_ACCEPT) {
        return std::optional<std::filesystem::path>();
    }
    auto paths = chosen_files(as_chooser);
    if (paths.empty()) {
        return std::optional<std::filesystem::path>();
    }
    return std::optional<std::filesystem::path>(paths.front());
}

void open_dialog_for_page(GtkWindow* parent, const OpenDialogOptions& options, PageReply reply) {
    // The multiple flag is copied because options is a reference that may be gone by the time the
    // user responds. Being on the heap, the PageDialog keeps the address given to the signal
    // handler.
    auto dialog = std::make_unique<PageDialog>(
        PageDialog{open_chooser(parent, options), std::move(reply), options.multiple});
    GtkNativeDialog* native = GTK_NATIVE_DIALOG(dialog->chooser.get());
    gtk_native_dialog_set_modal(native, TRUE);
    g_signal_connect(native, "response", G_CALLBACK(&on_page_response), dialog.get());
    gtk_native_dialog_show(native);
    dialog.release();  // on_page_response owns it from here
}

}  // namespace quorvale::platform
