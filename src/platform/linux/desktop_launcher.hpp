#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/desktop_launcher.hpp"

namespace quorvale::platform {

// The freedesktop way: org.freedesktop.FileManager1 over the session bus where a file manager answers,
// else xdg-open on the folder, whose failure is reported. Addresses always go to xdg-open. Children are
// started with an argv.
class LinuxDesktopLauncher final : public DesktopLauncher {
public:
    struct Options {
        // The opener program, looked up in PATH unless it is a path.
        std::string opener = "xdg-open";
        // A D-Bus address to use in place of the session bus.
        std::optional<std::string> bus_address;
        // How long the file manager may take to answer before the opener is used instead.
        int call_timeout_ms = 10'000;
        // How long the opener has to fail (as xdg-open does where nothing can show the folder or address)
        // before it is taken to be showing it; xdg-open took 2 s to give up on an idle machine.
        int opener_settle_ms = 5'000;
    };

    LinuxDesktopLauncher() = default;
    explicit LinuxDesktopLauncher(Options options) : options_(std::move(options)) {}

    base::Status reveal_item(const std::filesystem::path& item) override;
    base::Status open_folder(const std::filesystem::path& folder) override;
    base::Status open_address(std::string_view address) override;

private:
    // Whether the file manager took the call.
    bool call_file_manager(const char* method, const std::filesystem::path& path) const;
    std::chrono::milliseconds settle() const;

    Options options_;
};

}  // namespace quorvale::platform
