/*
 * Tests whether each service can be reached with the current proxy settings. The full test makes a
 * client of its own and starts one thread per service, each sending a GET through that client.
 * Every thread writes to the slot with its service's index, which keeps the order without a lock.
 * An answer counts as success whatever its status, except 407, since the path is being tested and
 * not the service's reply.
 */
#include "net/proxy_check.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "base/redaction.hpp"
#include "net/download_site.hpp"
#include "net/proxy_aware_client.hpp"
#include "net/service_hosts.hpp"

namespace quorvale::net {
namespace {

// The timeout message in proxy_test_thread spells out 15 seconds, so the two have to change
// together.
constexpr std::chrono::seconds check_timeout{15};

}  // namespace

std::vector<ProxyTestService> proxy_test_services(std::string_view download_site) {
    std::vector<ProxyTestService> services{
        {"OpenAI", fmt::format("https://{}/v1/models", service_hosts::openai_api), std::nullopt},
        {"Anthropic", fmt::format("https://{}/v1/models", service_hosts::anthropic_api), std::nullopt},
    };
    if (download_site.empty()) {
        // The empty URL is not requested, because proxy_test_thread returns the reason before it
        // looks at the URL.
        services.push_back({"Quorvale downloads", "",
                            "this build publishes no downloads: it was made without a download site"});
    } else {
        services.push_back(
            {"Quorvale downloads", fmt::format("{}/releases.json", download_site), std::nullopt});
    }
    return services;
}

const std::vector<ProxyTestService>& proxy_test_services() {
    // Static because run_proxy_test's default argument is a span over this vector, which has to
    // stay alive during the test.
    static const std::vector<ProxyTestService> services = proxy_test_services(built_in_download_site());
    return services;
}

ProxyCheck proxy_test_thread(ProxySettings& settings, HttpTransport& transport,
                             const ProxyTestService& service, std::span<const std::string> secrets) {
    ProxyCheck check;
    check.service = service.name;
    if (service.unavailable) {
        check.error = *service.unavailable;
        return check;
    }
    // Known before anything is sent, so it shows even when the request fails.
    if (const std::optional<ProxyEndpoint> endpoint = proxy_for_url(settings, service.url)) {
        // This lookup only fills in the label; the transport is not told of it.
        check.via = proxy_label(*endpoint);
    }

    HttpRequest request;
    request.method = HttpMethod::Get;
    request.url = service.url;
    request.timeout = check_timeout;
    const std::expected<HttpResponse, TransportError> response = transport.send(request);

    std::optional<std::string> error;
    if (!response) {
        switch (response.error().kind) {
            case TransportError::Kind::Timeout:
                error = "no answer within 15 seconds";
                break;
            case TransportError::Kind::Failed:
            case TransportError::Kind::Proxy:
                error = response.error().text;
                break;
        }
    } else if (response->status == 407) {
        // This status comes from a proxy and not from the service, so the request did not get
        // through.
        error = "the proxy asked for a username and password";
    }
    // Any other answer, even 401 or a redirect, proves the path works.
    if (error) {
        check.error = base::redact_message(*error, secrets);
    }
    // Derived from the error alone, so the two cannot disagree.
    check.ok = !check.error;
    return check;
}

base::Result<std::vector<ProxyCheck>> check_services(ProxySettings& settings, HttpTransport& transport,
                                                     std::span<const ProxyTestService> services,
                                                     std::span<const std::string> secrets) {
    // Sized before any thread starts and not resized while they run, so each thread can write its
    // own element. It stands outside the try block because the threads refer to it and have to end
    // first.
    std::vector<std::optional<ProxyCheck>> results(services.size());
    try {
        // The threads are joined when this vector goes out of scope, so every slot is settled
        // before the results are collected below.
        std::vector<std::jthread> threads;
        threads.reserve(services.size());
        for (std::size_t i = 0; i < services.size(); ++i) {
            threads.emplace_back([&, i] {
                // An exception that left the thread's function would end the whole process, so it
                // becomes an empty slot instead.
                try {
                    results[i] = proxy_test_thread(settings, transport, services[i], secrets);
                } catch (...) {
                    results[i].reset();
                }
            });
        }
    } catch (const std::system_error&) {
        // The threads already started are joined as the group goes away.
        return base::fail(base::io_error("background task failed"));
    }

    std::vector<ProxyCheck> checks;
    checks.reserve(results.size());
    for (std::optional<ProxyCheck>& result : results) {
        checks.push_back(result ? std::move(*result) : ProxyCheck{"?", false, std::nullopt, "failed"});
    }
    return checks;
}

base::Result<std::vector<ProxyCheck>> run_proxy_test(const std::shared_ptr<ProxySettings>& settings,
                                                     std::vector<std::string> key_values,
                                                     std::span<const ProxyTestService> services,
                                                     TlsOptions tls) {
    // manual() returns a copy, so moving the password out of it leaves the settings unchanged.
    if (std::optional<std::string> password = settings->manual().password) {
        key_values.push_back(std::move(*password));
    }
    const std::shared_ptr<ProxyAwareClient> client = make_transport_client(settings, std::move(tls));
    // The threads use the client and the secrets by reference; both locals last long enough
    // because check_services joins its threads before it returns.
    return check_services(*settings, *client, services, key_values);
}

}  // namespace quorvale::net
