#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.hpp"
#include "net/update/release_updater.hpp"
#include "platform/linux/x11_key_grabs.hpp"
#include "support/loopback_http_server.hpp"
#include "support/minisign_cli.hpp"
#include "support/proxy_peers.hpp"
#include "support/pulse_daemon.hpp"
#include "support/test_certificate.hpp"
#include "support/xvfb_server.hpp"

namespace quorvale::testing {

// What the settings window's browser suite reaches through the loopback host, all on this machine: an X
// display with a shortcut another client holds, a sound server for recordings, the update server, a model
// site whose first file stops half-way until it is released, the connection test's services and an HTTP
// proxy in front of them. A peer that cannot start is left out and named on standard error; the suite
// then skips what needs it.
//
// Threading: the model site's gate has a mutex of its own; everything else is set up before the program
// starts and only read afterwards.
class SettingsPeers {
public:
    // The shortcut another X client holds.
    static constexpr const char* held_shortcut = "CommandOrControl+Alt+K";

    explicit SettingsPeers(const std::filesystem::path& folder);
    ~SettingsPeers();
    SettingsPeers(const SettingsPeers&) = delete;
    SettingsPeers& operator=(const SettingsPeers&) = delete;

    // The X display for the program's key grabs; none without Xvfb.
    std::optional<std::string> display() const;
    // The updater of a program at `version`, checking against the update server.
    net::update::UpdaterSettings updater(std::string version) const;
    // Points the core's model downloads and connection test at the peers.
    void adjust_core(app::AppCoreParts& parts) const;
    // Lets the model site send the rest of its first file.
    void release_models();
    // Lines for the suite: "peer <name> <detail>".
    std::vector<std::string> announcements() const;

private:
    void serve_updates();
    void serve_models();

    std::filesystem::path folder_;
    std::vector<std::string> missing_;
    std::unique_ptr<XvfbServer> xvfb_;
    std::optional<platform::X11KeyGrabs> holder_;
    std::unique_ptr<PulseDaemon> pulse_;
    std::optional<MinisignKeyPair> keys_;
    std::optional<TestCertificate> certificate_;
    std::optional<std::string> service_host_;
    std::unique_ptr<LoopbackHttpServer> updates_;
    std::unique_ptr<LoopbackHttpServer> models_;
    std::unique_ptr<LoopbackHttpServer> services_;
    std::optional<ProxyPeer> proxy_;
    std::vector<pipeline::ModelFile> whisper_files_;
    std::vector<pipeline::ModelFile> writer_files_;
    std::vector<std::pair<std::string, std::string>> served_;

    std::mutex gate_mutex_;
    std::condition_variable gate_opened_;
    bool gate_open_ = false;
};

}  // namespace quorvale::testing
