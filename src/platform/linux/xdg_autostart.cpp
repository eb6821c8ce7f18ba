#include "platform/linux/xdg_autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/executable_path.hpp"
#include "platform/installed_release.hpp"
#include "platform/linux/xdg_known_folders.hpp"

namespace quorvale::platform {

namespace {

std::filesystem::path autostart_folder() {
    const XdgEnvironment environment = XdgEnvironment::from_process();
    if (environment.config_home) {
        return *environment.config_home / "autostart";
    }
    return environment.home.value_or("/") / ".config" / "autostart";
}

// One argument of an Exec line: quoted, with the characters the desktop-entry rules reserve escaped,
// then the backslashes doubled once more for the string value itself.
std::string exec_argument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        escaped += c;
        if (c == '\\') {
            escaped += '\\';
        }
    }
    return escaped;
}

// An installed release starts through "current", so that the entry still starts the program after an update
// has removed the tree it was made from.
std::optional<std::filesystem::path> program_to_start() {
    const std::optional<std::filesystem::path> executable = current_executable();
    if (!executable) {
        return std::nullopt;
    }
    return lasting_program_path(*executable);
}

}  // namespace

XdgAutostart::XdgAutostart() : folder_(autostart_folder()), program_(program_to_start()) {}

XdgAutostart::XdgAutostart(std::filesystem::path folder, std::filesystem::path program)
    : folder_(std::move(folder)), program_(std::move(program)) {}

std::string autostart_entry(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorvale\n"
           "Exec=" +
           exec_argument(program.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

base::Result<bool> XdgAutostart::enabled() const {
    std::error_code error;
    const bool present = std::filesystem::is_regular_file(entry_file(), error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return base::fail(base::app_error_from_io(error));
    }
    return present;
}

base::Status XdgAutostart::set(bool enabled) const {
    std::error_code error;
    if (!enabled) {
        std::filesystem::remove(entry_file(), error);
        if (error) {
            return base::fail(base::app_error_from_io(error));
        }
        return {};
    }
    if (!program_) {
        return base::fail(base::AppError(base::AppError::Kind::Io, "the program's own path is unknown"));
    }
    std::filesystem::create_directories(folder_, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    // Written beside the entry and renamed over it, so a reader never sees half a file.
    const std::filesystem::path partial = folder_ / ".quorvale.desktop.partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << autostart_entry(*program_);
        if (!out.flush()) {
            std::filesystem::remove(partial, error);
            return base::fail(base::io_error("write_failed"));
        }
    }
    std::filesystem::rename(partial, entry_file(), error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    return {};
}

}  // namespace quorvale::platform
