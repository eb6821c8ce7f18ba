#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/failure.hpp"
#include "net/proxy/proxy_endpoint.hpp"

namespace quorvale::net::update {

// What a check found: a newer release, where its package lies and the package's minisign signature.
// The state machine reads only the version; the rest goes back to the service.
struct UpdateHandle {
    std::string version;
    std::string package_url;
    std::string signature;  // the whole ".minisig" text

    friend bool operator==(const UpdateHandle&, const UpdateHandle&) = default;
};

// A failure of the updater service: its text is shown to the user after "Could not update Quorvale: ".
struct ServiceError {
    std::string text;
};

template <typename T>
using ServiceResult = std::expected<T, ServiceError>;

inline std::unexpected<ServiceError> service_error(std::string text) {
    return base::fail(ServiceError{std::move(text)});
}

// Called once per received chunk, in order: the chunk's length and the answer's content length (none when
// the server sent no usable "Content-Length").
using ChunkCallback =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;

// The update channel reached through one fixed proxy choice; it serves one check or one download.
class UpdaterClient {
public:
    virtual ~UpdaterClient() = default;
    // A handle when a newer version exists, none when the running version is the newest.
    virtual ServiceResult<std::optional<UpdateHandle>> check() = 0;
    // The package bytes, returned only once their signature checks out against the channel's key.
    virtual ServiceResult<std::string> download(const UpdateHandle& handle,
                                                const ChunkCallback& on_chunk) = 0;
};

// The program's updater: the channel, the installer and the restart. Safe to call from any thread.
class UpdaterService {
public:
    virtual ~UpdaterService() = default;
    // The update server's origin ("https://host/"), which decides the proxy.
    virtual std::string origin() const = 0;
    // A client for the update channel, direct or through the proxy (one that the HTTP client can use).
    virtual ServiceResult<std::unique_ptr<UpdaterClient>> make_client(
        const std::optional<ProxyEndpoint>& proxy) = 0;
    // Installs verified package bytes; the running program is left as it is until it restarts.
    virtual ServiceResult<void> install(const std::string& package, const UpdateHandle& handle) = 0;
    // Starts the installed program in place of this one; returns only when that failed.
    virtual ServiceError restart() = 0;
};

}  // namespace quorvale::net::update
