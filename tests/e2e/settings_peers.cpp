/*
 * Builds the local servers and helper processes that the settings tests talk to, and points the
 * program's configuration at them. The constructor starts each peer in turn; one that fails leaves
 * its member empty and adds a reason to a list, so the others still run. Later calls test those
 * members to decide which settings to redirect and which lines to announce. The model site's
 * threads also share a gate, which holds one download until release_models opens it.
 */
#include "settings_peers.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/shortcut_registrar.hpp"
#include "net/proxy_aware_client.hpp"
#include "pipeline/models/sha256.hpp"
#include "platform/accelerator.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

// Bytes that no two offsets of a file share in a short run, so a misplaced part fails the digest.
std::string patterned(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        // Each byte is 7 more than the one before, wrapping at 253: seed 1 gives 1, 8, 15, and
        // index 36 gives 253 % 253 = 0.
        bytes[index] = static_cast<char>((index * 7 + seed) % 253);
    }
    return bytes;
}

// The first model file stops here until it is released: the page shows "50 % · 2 of 4 MB" meanwhile.
constexpr std::size_t held_at = 2'000'000;

}  // namespace

SettingsPeers::SettingsPeers(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    if (auto xvfb = XvfbServer::start("1280x800x24")) {
        xvfb_ = std::move(*xvfb);
        holder_ = platform::X11KeyGrabs::open(xvfb_->display());
        auto hotkey = platform::parse_accelerator(held_shortcut);
        // The grab is taken here, before the program connects to the display, so that the program
        // finds the shortcut already in use. If any step fails the holder is dropped, and
        // announcements() then reports it only as missing.
        if (!holder_ || !hotkey || !holder_->grab(app::shortcut_key(*hotkey))) {
            missing_.push_back("held-shortcut: the second X client could not grab it");
            holder_.reset();
        }
    } else {
        missing_.push_back("display: " + xvfb.error());
    }
    // The sound server moves this process's configuration folder to its own; the program keeps the test's.
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once the
    // variable is changed.
    const std::optional<std::string> own_config = config_home ? std::optional<std::string>(config_home) : std::nullopt;
    if (auto pulse = PulseDaemon::start()) {
        pulse_ = std::move(*pulse);
        if (own_config) {
            ::setenv("XDG_CONFIG_HOME", own_config->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    } else {
        missing_.push_back("sound: " + pulse.error());
    }
    // The keys come before serve_updates(), which starts no server without them.
    keys_ = make_minisign_keys(folder_ / "keys");
    if (!keys_) {
        missing_.push_back("updates: the minisign command is not available");
    }
    service_host_ = hosts_file_loopback_name();
    // The certificate must cover whichever name adjust_core() later puts in the service addresses:
    // the one from the hosts file if there is one, otherwise "service.test".
    std::vector<std::string> names{"service.test"};
    if (service_host_) {
        names.push_back(*service_host_);
    }
    fs::create_directories(folder_ / "certificate");
    if (auto certificate = make_test_certificate(folder_ / "certificate", names)) {
        // Set before the serve functions run, since they dereference it to create their servers.
        certificate_ = *certificate;
        serve_updates();
        serve_models();
        services_ = std::make_unique<LoopbackHttpServer>(*certificate_);
        serve_connection_test_routes(*services_);
        if (!services_->start()) {
            services_.reset();
            missing_.push_back("services: the connection test's service cannot listen");
        }
    } else {
        for (const char* peer : {"updates", "models", "services"}) {
            missing_.push_back(std::string(peer) + ": " + certificate.error());
        }
    }
    if (!service_host_) {
        missing_.push_back("proxy: the hosts file maps no name but localhost to the loopback");
    } else if (auto proxy = start_tinyproxy(folder_)) {
        proxy_ = std::move(*proxy);
    } else {
        missing_.push_back("proxy: " + proxy.error());
    }
}

SettingsPeers::~SettingsPeers() {
    // Opens the gate first, because a download still waiting there would keep its server thread
    // blocked during the stop. The explicit stop matters too: the gate and the served contents are
    // declared after models_ and so are destroyed before it, while a running request could still
    // use them.
    release_models();
    if (models_) {
        models_->stop();
    }
}

void SettingsPeers::serve_updates() {
    if (!keys_) {
        return;
    }
    updates_ = std::make_unique<LoopbackHttpServer>(*certificate_);
    // No release is newer than the running program.
    updates_->routes().Get(R"(/api/update/linux/x86_64/(.+))",
                           [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    if (!updates_->start()) {
        updates_.reset();
        missing_.push_back("updates: the update server cannot listen");
    }
}

void SettingsPeers::serve_models() {
    models_ = std::make_unique<LoopbackHttpServer>(*certificate_);
    // Listening comes before publishing because every published entry stores an address taken from
    // the running site.
    if (!models_->start()) {
        models_.reset();
        missing_.push_back("models: the model site cannot listen");
        return;
    }
    const auto publish = [this](std::vector<pipeline::ModelFile>& store, const std::string& name,
                                std::string content) {
        // The digest and size are taken before the next statement moves the content away.
        store.push_back({models_->url("/models/" + name), pipeline::sha256_hex(content), name, content.size()});
        served_.emplace_back(name, std::move(content));
    };
    // Order matters: the first file published is the gated one. The two whisper files add up to
    // 4,000,000 bytes, so holding at 2,000,000 stops the total at one half.
    publish(whisper_files_, "speech.bin", patterned(3'900'000, 1));
    publish(whisper_files_, "voice-activity.bin", patterned(100'000, 2));
    publish(writer_files_, "writer.gguf", patterned(200'000, 3));
    models_->routes().Get(R"(/models/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string name = request.matches[1].str();
        const auto served = std::find_if(served_.begin(), served_.end(),
                                         [&](const auto& entry) { return entry.first == name; });
        if (served == served_.end()) {
            response.status = 404;
            return;
        }
        // The provider keeps this pointer after the handler returns, so served_ must not change
        // once the route is in use.
        const std::string* content = &served->second;
        const bool gated = served == served_.begin();
        response.set_content_provider(
            content->size(), "application/octet-stream",
            [this, content, gated](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Waits only at or past the hold point. The gate never closes again, so later
                // chunks and later downloads pass straight through.
                if (gated && offset >= held_at) {
                    std::unique_lock lock(gate_mutex_);
                    gate_opened_.wait(lock, [this] { return gate_open_; });
                }
                std::size_t part = std::min<std::size_t>({length, 65'536, content->size() - offset});
                if (gated && offset < held_at) {
                    // Cuts the chunk so that it ends exactly at the hold point. At offset
                    // 1,966,080 a full 65,536 bytes would overshoot, so only 33,920 are sent and
                    // the next call waits.
                    part = std::min(part, held_at - offset);
                }
                return sink.write(content->data() + offset, part);
            });
    });
}

std::optional<std::string> SettingsPeers::display() const {
    return xvfb_ ? std::optional<std::string>(xvfb_->display()) : std::nullopt;
}

net::update::UpdaterSettings SettingsPeers::updater(std::string version) const {
    net::update::UpdaterSettings settings;
    settings.running_version = std::move(version);
    // An update server exists only if the certificate was made, so certificate_ can be
    // dereferenced here. Otherwise only the version is filled in.
    if (updates_ && keys_) {
        settings.server = updates_->url("");
        settings.public_key = keys_->public_text;
        settings.tls.ca_file = certificate_->cert;
    }
    return settings;
}

void SettingsPeers::adjust_core(app::AppCoreParts& parts) const {
    if (!certificate_) {
        return;
    }
    if (models_) {
        // Keeps the folder of the existing store and swaps just the file list, so both stores must
        // already be set on entry.
        parts.whisper_models = std::make_shared<pipeline::ModelStore>(parts.whisper_models->dir, whisper_files_);
        parts.writer_models = std::make_shared<pipeline::ModelStore>(parts.writer_models->dir, writer_files_);
        parts.download_client = net::make_download_client(parts.proxy, net::TlsOptions{certificate_->cert});
        parts.whisper_available = true;
    }
    if (services_) {
        const std::string host = service_host_.value_or("service.test");
        const std::string origin = "https://" + host + ":" + std::to_string(services_->port());
        parts.proxy_test_services = {{"OpenAI", origin + "/v1/models"},
                                     {"Anthropic", origin + "/v1/models"},
                                     {"Quorvale downloads", origin + "/releases.json"}};
        std::vector<std::string> pinned;
        if (!service_host_) {
            pinned.push_back(host + ":" + std::to_string(services_->port()) + ":127.0.0.1");
        }
        parts.proxy_test_tls = {certificate_->cert, std::move(pinned)};
    }
}

void SettingsPeers::release_models() {
    {
        // The flag changes under the mutex so that a download between checking it and going to
        // sleep cannot miss the wake-up. Calling this twice does no harm.
        std::lock_guard lock(gate_mutex_);
        gate_open_ = true;
    }
    gate_opened_.notify_all();
}

std::vector<std::string> SettingsPeers::announcements() const {
    std::vector<std::string> lines;
    if (xvfb_) {
        lines.push_back("peer display " + xvfb_->display());
    }
    if (holder_) {
        lines.push_back(std::string("peer held ") + held_shortcut);
    }
    if (pulse_) {
        lines.push_back("peer sound " + pulse_->server());
    }
    if (updates_) {
        lines.push_back("peer updates " + updates_->url(""));
    }
    if (models_) {
        lines.push_back("peer models " + models_->url("/models/"));
    }
    if (services_) {
        lines.push_back("peer services " + services_->url(""));
    }
    if (proxy_) {
        lines.push_back("peer proxy 127.0.0.1:" + std::to_string(proxy_->port));
    }
    for (const std::string& missing : missing_) {
        lines.push_back("peer missing " + missing);
    }
    return lines;
}

}  // namespace quorvale::testing
