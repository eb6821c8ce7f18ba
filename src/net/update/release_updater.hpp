#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "net/agent.hpp"
#include "net/update/update_service.hpp"

namespace quorvale::net::update {

// How this program finds and applies its updates.
struct UpdaterSettings {
    std::string server;      // the update server's base address, "https://host[/path]"; empty: none
    std::string public_key;  // the minisign public key of the releases; empty: none
    std::string running_version;
    std::string target = "linux";
    std::string arch = "x86_64";
    TlsOptions tls;
    std::optional<std::filesystem::path> executable;  // the running program
};

// The settings this build was made with (the update server and the release key are build settings), for the
// running program.
UpdaterSettings built_in_updater_settings(std::string running_version);

// The updater of an installed Linux program: the channel of the settings, the tree installer and the
// restart through "current". Without a server or a key every client fails with a sentence that says so.
std::shared_ptr<UpdaterService> make_release_updater(UpdaterSettings settings);

// Once the program has started from its installation: removes the tree it replaced. Does nothing for a
// program that runs from a build folder.
void finish_started_update(const std::filesystem::path& executable);

}  // namespace quorvale::net::update
