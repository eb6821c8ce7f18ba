/*
 * Joins the build's settings, the channel client and the installed tree into the updater service
 * the program uses. make_client validates the settings and builds a client that checks and
 * downloads; install verifies the package again and hands it to install_tree; restart replaces the
 * process with the installed program. Checking for updates does not need an installation, but
 * installing and restarting do. After the next start, finish_started_update removes the release
 * that was kept as a fallback.
 */
#include "net/update/release_updater.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/failure.hpp"
#include "base/io_error_kind.hpp"
#include "net/proxy/url_parts.hpp"
#include "net/update/build_settings.hpp"
#include "net/update/channel_client.hpp"
#include "net/update/installed_tree.hpp"
#include "net/update/minisign.hpp"
#include "net/update/signed_release.hpp"
#include "platform/executable_path.hpp"
#include "platform/installed_release.hpp"

namespace quorvale::net::update {
namespace {

constexpr std::string_view not_installed =
    "Quorvale runs from a build folder, not from an installed release, so it cannot install updates";
constexpr std::string_view installed_by_package =
    "Quorvale was installed with the system's package manager; update it there";

// The channel's base address must not end in "/", since update_check_url adds its own. Several are
// removed too: "/app//" becomes "/app".
std::string without_final_slashes(std::string text) {
    while (text.ends_with('/')) {
        text.pop_back();
    }
    return text;
}

// The arguments this process was started with, after the program's own name.
std::vector<std::string> own_arguments() {
    // Linux gives the arguments here separated by zero bytes. If the file cannot be read, the text
    // is empty and the result is no arguments.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    // The first zero byte ends the program's name. In "app\0-v\0x\0" the searches stop at 3, 6 and
    // 8, giving "-v" and "x"; 8 is the last byte, so the loop ends. A last argument without a zero
    // byte is still taken, because substr clamps the length.
    std::size_t start = text.find('\0');
    while (start != std::string::npos && start + 1 < text.size()) {
        const std::size_t end = text.find('\0', start + 1);
        arguments.push_back(text.substr(start + 1, end - start - 1));
        start = end;
    }
    return arguments;
}

// The settings stay fixed after construction, and their errors are reported by the calls that need
// them rather than by the constructor. An empty installation_ means this copy cannot replace
// itself; system_install_ then selects the explanation.
class ReleaseUpdater final : public UpdaterService {
public:
    explicit ReleaseUpdater(UpdaterSettings settings) : settings_(std::move(settings)) {
        settings_.server = without_final_slashes(settings_.server);
        if (settings_.executable) {
            installation_ = find_installation(*settings_.executable);
            system_install_ = platform::in_system_install(*settings_.executable);
        }
    }

    // Keeps scheme, host and an explicit port and drops the path, so a server at port 8443 under
    // /app yields the address up to 8443 and a final "/". An address that cannot be parsed gives
    // an empty string.
    std::string origin() const override {
        const std::optional<ParsedUrl> url = parse_url(settings_.server);
        if (!url) {
            return {};
        }
        return url->port ? fmt::format("{}://{}:{}/", url->scheme, url->host, *url->port)
                         : fmt::format("{}://{}/", url->scheme, url->host);
    }

    ServiceResult<std::unique_ptr<UpdaterClient>> make_client(
        const std::optional<ProxyEndpoint>& proxy) override {
        ServiceResult<UpdateChannel> channel = make_channel();
        if (!channel) {
            return base::fail(std::move(channel.error()));
        }
        return make_channel_client(std::move(*channel), proxy);
    }

    ServiceResult<void> install(const std::string& package, const UpdateHandle& handle) override {
        // Tested first, so a copy that cannot be updated says so before any work on the package.
        if (!installation_) {
            return service_error(std::string(why_not_installed()));
        }
        // The bytes were checked when they arrived; they are checked again right before they are unpacked.
        ServiceResult<MinisignKey> key = release_key();
        if (!key) {
            return base::fail(std::move(key.error()));
        }
        ServiceResult<MinisignSignature> signature = parse_minisign_signature(handle.signature);
        if (!signature) {
            return base::fail(std::move(signature.error()));
        }
        // A view, not a copy: verification and unpacking read the very same bytes, and the package
        // must stay unchanged until install_tree returns.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()),
                                                  package.size());
        if (ServiceResult<void> verified = verify_minisign(*key, *signature, bytes); !verified) {
            return verified;
        }
        ServiceResult<ReleaseVersion> running = running_release();
        if (!running) {
            return base::fail(std::move(running.error()));
        }
        if (ServiceResult<void> bound = check_signed_release(*signature, handle, *running); !bound) {
            return bound;
        }
        // Reached only when the signature matches and the release check accepts the handle, since
        // the handle's version becomes the name of the new folder.
        return install_tree(*installation_, bytes, handle.version);
    }

    // On success this does not return: execv replaces the process image under the same process id,
    // and no destructors run. Whatever must be saved or closed has to be dealt with before the
    // call.
    ServiceError restart() override {
        if (!installation_) {
            return {std::string(why_not_installed())};
        }
        const std::string program = current_program(*installation_).string();
        std::vector<std::string> arguments = own_arguments();
        std::vector<char*> argv;
        // argv holds pointers into program and arguments, so neither may change or go away before
        // execv. The cast is needed because execv takes non-const pointers, though it does not
        // write through them.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // errno is read while the arguments are evaluated, before fmt::format runs and could
        // change it.
        return {fmt::format("the new version could not be started ({})",
                            base::io_error_kind_name(base::io_error_kind_from_errno(errno)))};
    }

private:
    std::string_view why_not_installed() const {
        return system_install_ ? installed_by_package : not_installed;
    }

    ServiceResult<MinisignKey> release_key() const {
        if (settings_.public_key.empty()) {
            return service_error(
                "updates are unavailable: this build was made without the key that signs its releases");
        }
        return parse_minisign_key(settings_.public_key);
    }

    // A version that cannot be parsed stops both make_client and install, because offered releases
    // could not be compared with it.
    ServiceResult<ReleaseVersion> running_release() const {
        std::optional<ReleaseVersion> running = parse_release_version(settings_.running_version);
        if (!running) {
            return service_error(fmt::format("the running version {} cannot be compared with releases",
                                             settings_.running_version));
        }
        return std::move(*running);
    }

    ServiceResult<UpdateChannel> make_channel() const {
        if (settings_.server.empty()) {
            return service_error("updates are unavailable: this build was made without an update server");
        }
        const std::optional<ParsedUrl> server = parse_url(settings_.server);
        // Only https is accepted, and an address that carries a user name or password is refused.
        if (!server || server->scheme != "https" || server->user || server->password) {
            return service_error("the update server address of this build is not valid");
        }
        ServiceResult<MinisignKey> key = release_key();
        if (!key) {
            return base::fail(std::move(key.error()));
        }
        ServiceResult<ReleaseVersion> running = running_release();
        if (!running) {
            return base::fail(std::move(running.error()));
        }
        // The values are matched by position with UpdateChannel's fields. Several neighbours are
        // plain strings, so a swap of target and arch, for example, would still compile.
        return UpdateChannel{settings_.server, *key,     settings_.target,
                             settings_.arch,   *running, settings_.running_version,
                             settings_.tls};
    }

    UpdaterSettings settings_;
    std::optional<Installation> installation_;
    bool system_install_ = false;
};

}  // namespace

// Sets the server, key, version and executable; target, arch and TLS options keep the defaults of
// UpdaterSettings unless the caller changes them.
UpdaterSettings built_in_updater_settings(std::string running_version) {
    UpdaterSettings settings;
    settings.server = std::string(built_in_update_server());
    settings.public_key = std::string(built_in_release_key());
    settings.running_version = std::move(running_version);
    settings.executable = platform::current_executable();
    return settings;
}

std::shared_ptr<UpdaterService> make_release_updater(UpdaterSettings settings) {
    return std::make_shared<ReleaseUpdater>(std::move(settings));
}

// Does nothing when the executable belongs to no installation. Call it only once the new version
// has started well, because the fallback tree is deleted here.
void finish_started_update(const std::filesystem::path& executable) {
    if (const std::optional<Installation> installation = find_installation(executable)) {
        discard_previous_tree(*installation);
    }
}

}  // namespace quorvale::net::update
