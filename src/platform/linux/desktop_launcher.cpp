/*
 * Shows files, folders and addresses on the user's desktop. Files and folders first go as a D-Bus
 * request to the file manager; when that yields no reply, the configured opener program is started
 * instead, while addresses go straight to the opener. Each request makes its own short-lived bus
 * handle, so no connection is kept between calls.
 */
#include "platform/linux/desktop_launcher.hpp"

#include "platform/linux/glib_ptr.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/linux/spawn.hpp"

namespace quorvale::platform {
namespace {

namespace fs = std::filesystem;

// The bus to ask: a private connection to the given address, else the shared session bus if one runs.
class Connection {
public:
    // A failed or skipped connection leaves the pointer null rather than reporting an error; the
    // caller tests get() and falls back to the opener.
    explicit Connection(const std::optional<std::string>& bus_address)
        : is_private_(bus_address.has_value()) {
        GErrorSlot error;
        if (bus_address) {
            connection_.reset(g_dbus_connection_new_for_address_sync(
                bus_address->c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, error.out()));
        } else if (session_bus_configured()) {
            connection_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        }
    }
    // Only the private connection is closed. The session connection is shared by the whole
    // process, so closing it here would cut off its other users; for that one just our reference
    // is dropped.
    ~Connection() {
        if (connection_ && is_private_) {
            g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    GDBusConnection* get() const { return connection_.get(); }

private:
    GObjectPtr<GDBusConnection> connection_;
    bool is_private_;
};

}  // namespace

std::chrono::milliseconds LinuxDesktopLauncher::settle() const {
    return std::chrono::milliseconds(options_.opener_settle_ms);
}

bool LinuxDesktopLauncher::call_file_manager(const char* method, const fs::path& path) const {
    GErrorSlot uri_error;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, uri_error.out()));
    if (!uri) {
        return false;
    }
    const Connection bus(options_.bus_address);
    if (bus.get() == nullptr) {
        return false;
    }
    // The "^as" format reads strings up to the null entry, so the array must end with one.
    const gchar* uris[] = {uri.get(), nullptr};
    GErrorSlot call_error;
    // The call takes over the floating argument tuple, which therefore needs no unref here. It
    // blocks this thread for up to call_timeout_ms.
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, options_.call_timeout_ms, nullptr, call_error.out()));
    return reply != nullptr;
}

base::Status LinuxDesktopLauncher::reveal_item(const fs::path& item) {
    // Absolute paths only: the opener must never see an argument that looks like an option.
    std::error_code error;
    const fs::path absolute = fs::absolute(item, error);
    if (error) {
        return base::fail(base::io_error("Could not open " + options_.opener + ": " + error.message()));
    }
    if (call_file_manager("ShowItems", absolute)) {
        return {};
    }
    // The opener gets the parent folder, since given the file it would open the file itself: for
    // "/home/u/a.pdf" it receives "/home/u", and the item is not selected.
    if (auto shown = start_watched({options_.opener, absolute.parent_path().string()}, settle()); !shown) {
        return base::fail(base::io_error("Could not open the file manager: " + shown.error()));
    }
    return {};
}

base::Status LinuxDesktopLauncher::open_folder(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    if (error) {
        return base::fail(base::io_error("Could not open the file manager: " + error.message()));
    }
    if (call_file_manager("ShowFolders", absolute)) {
        return {};
    }
    if (auto shown = start_watched({options_.opener, absolute.string()}, settle()); !shown) {
        return base::fail(base::io_error("Could not open the file manager: " + shown.error()));
    }
    return {};
}

base::Status LinuxDesktopLauncher::open_address(std::string_view address) {
    if (auto opened = start_watched({options_.opener, std::string(address)}, settle()); !opened) {
        return base::fail(base::io_error("Could not open " + options_.opener + ": " + opened.error()));
    }
    return {};
}

std::shared_ptr<DesktopLauncher> make_desktop_launcher() {
    return std::make_shared<LinuxDesktopLauncher>();
}

}  // namespace quorvale::platform
