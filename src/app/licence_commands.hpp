#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ipc/command_door.hpp"
#include "platform/desktop_launcher.hpp"

namespace quorvale::app {

// Where the licence commands find the build's notices and how they reach the desktop.
struct NoticeLinks {
    std::optional<std::filesystem::path> resource_folder;  // none when the program cannot tell it
    std::shared_ptr<platform::DesktopLauncher> launcher;
    std::string download_site;  // empty for a build that publishes none
};

// The running program's resource folder, this desktop's launcher and the build's download site.
NoticeLinks program_notice_links();

// licenses and save_sbom read and copy the build's notices on a pool task of their own, whose failure
// answers io_error with its own text; open_sbom_online hands the published address to the browser, or
// answers io_error saying that this build publishes none.
void install_licence_commands(ipc::CommandDoor& door, NoticeLinks links = program_notice_links());

}  // namespace quorvale::app
