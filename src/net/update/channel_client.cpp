/*
 * Speaks to one release channel over HTTP: it asks whether an update is offered and downloads the
 * package. One agent, built with the proxy given at construction, serves both requests. A download
 * parses the signature, collects the body in memory under a size cap, compares its length, and
 * then checks the signature and its tie to the offered release. The package is returned only when
 * all of that has passed, although on_chunk reports progress before anything is verified.
 */
#include "net/update/channel_client.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "base/failure.hpp"
#include "net/proxy_aware_client.hpp"
#include "net/update/signed_release.hpp"
#include "net/update/status_reason.hpp"
#include "net/update/update_answer.hpp"

namespace quorvale::net::update {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t read_piece = 65'536;

std::string failure_text(const TransportError& error) {
    if (error.kind == TransportError::Kind::Timeout) {
        return "the update server did not answer in time";
    }
    return error.text;
}

class ChannelClient final : public UpdaterClient {
public:
    ChannelClient(UpdateChannel channel, std::optional<ProxyEndpoint> proxy)
        : channel_(std::move(channel)), proxy_(std::move(proxy)) {
        std::optional<ClientProxy> client;
        if (proxy_) {
            client = client_proxy(*proxy_);
        }
        // Without a proxy, client stays empty. proxy_ is kept as well, because transport_error
        // needs it to describe later failures.
        agent_ = make_curl_agent(AgentSettings{AgentKind::download, channel_.tls, {}}, client);
    }

    ServiceResult<std::optional<UpdateHandle>> check() override {
        HttpRequest request;
        request.url = update_check_url(channel_);
        request.headers = {{"Accept", "application/json"}};
        request.timeout = 60s;
        std::expected<HttpResponse, ClientFailure> response = agent_->send(request);
        // This branch covers failures to get a response at all; an HTTP error status goes on to
        // read_update_answer with the body.
        if (!response) {
            return service_error(failure_text(transport_error(response.error(), proxy_)));
        }
        return read_update_answer(response->status, response->body, channel_.running);
    }

    ServiceResult<std::string> download(const UpdateHandle& handle, const ChunkCallback& on_chunk) override {
        // Parsed before the request, so an unreadable signature costs no transfer.
        ServiceResult<MinisignSignature> signature = parse_minisign_signature(handle.signature);
        if (!signature) {
            return base::fail(std::move(signature.error()));
        }
        std::expected<HttpStream, ClientFailure> stream =
            agent_->get(handle.package_url, {{"Accept", "application/octet-stream"}});
        if (!stream) {
            return service_error(failure_text(transport_error(stream.error(), proxy_)));
        }
        if (stream->status < 200 || stream->status > 299) {
            return service_error(
                fmt::format("Download request failed with status: {}", status_with_reason(stream->status)));
        }
        // A declared length over the cap ends the download before any body is read. Without a
        // declared length, the test inside the loop enforces the cap.
        if (!stream->body || (stream->content_length && *stream->content_length > max_package_bytes)) {
            return service_error("the update package is too large");
        }
        std::string package;
        std::array<char, read_piece> buffer{};
        while (true) {
            std::expected<std::size_t, TransportError> got = stream->body->read(buffer);
            if (!got) {
                return service_error(failure_text(got.error()));
            }
            if (*got == 0) {
                break;
            }
            // Tested before the append, so the package in memory never grows past
            // max_package_bytes, whatever length the server declared.
            if (package.size() + *got > max_package_bytes) {
                return service_error("the update package is too large");
            }
            package.append(buffer.data(), *got);
            on_chunk(*got, stream->content_length);
        }
        // The end of the body alone does not prove that all of it came. The comparison is possible
        // only when the server declared a length.
        if (stream->content_length && package.size() != *stream->content_length) {
            return service_error("the update package arrived incomplete");
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(package.data());
        if (ServiceResult<void> verified = verify_minisign(channel_.key, *signature, {bytes, package.size()});
            !verified) {
            return base::fail(std::move(verified.error()));
        }
        // Comes after verify_minisign because the parsed signature, trusted comment included, is
        // unproven until that call succeeds.
        if (ServiceResult<void> bound = check_signed_release(*signature, handle, channel_.running); !bound) {
            return base::fail(std::move(bound.error()));
        }
        return package;
    }

private:
    UpdateChannel channel_;
    std::optional<ProxyEndpoint> proxy_;
    std::shared_ptr<Agent> agent_;
};

}  // namespace

// Target linux, arch x86_64 and version 1.2.3 give the path /api/update/linux/x86_64/1.2.3 after
// the base. The parts are inserted without escaping, and a base ending in "/" would double the
// slash.
std::string update_check_url(const UpdateChannel& channel) {
    return fmt::format("{}/api/update/{}/{}/{}", channel.base_url, channel.target, channel.arch,
                       channel.running_text);
}

std::unique_ptr<UpdaterClient> make_channel_client(UpdateChannel channel,
                                                   const std::optional<ProxyEndpoint>& proxy) {
    return std::make_unique<ChannelClient>(std::move(channel), proxy);
}

}  // namespace quorvale::net::update
