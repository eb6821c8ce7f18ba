#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "net/agent.hpp"
#include "net/http_transport.hpp"
#include "net/proxy/proxy_settings.hpp"
#include "records/records.hpp"

namespace quorvale::net {

// One service that the connection test tries to reach; one with a reason is not tried, and answers it.
struct ProxyTestService {
    std::string name;
    std::string url;
    std::optional<std::string> unavailable = std::nullopt;
};

// The result of reaching one service: the IPC record.
using records::ProxyCheck;

// OpenAI, Anthropic and the product's downloads, in this order; the downloads at the download site given,
// or, for a build without one, with the reason that there is nothing to reach.
std::vector<ProxyTestService> proxy_test_services(std::string_view download_site);
const std::vector<ProxyTestService>& proxy_test_services();

// Reaches one service the way a recording would; never fails. Every error text passes the redactor
// with the given secrets (stored keys, the proxy password) removed.
ProxyCheck proxy_test_thread(ProxySettings& settings, HttpTransport& transport,
                             const ProxyTestService& service, std::span<const std::string> secrets);

// One thread per service over the given transport; results in the services' order. A thread that ends
// abnormally leaves {"?", false, none, "failed"} in its place. Fails only when a thread cannot start.
base::Result<std::vector<ProxyCheck>> check_services(ProxySettings& settings, HttpTransport& transport,
                                                     std::span<const ProxyTestService> services,
                                                     std::span<const std::string> secrets);

// The connection test: a fresh transport client on the settings, so none of the program's connections
// are reused. The proxy password in the settings is always among the secrets removed from errors.
base::Result<std::vector<ProxyCheck>> run_proxy_test(
    const std::shared_ptr<ProxySettings>& settings, std::vector<std::string> key_values,
    std::span<const ProxyTestService> services = proxy_test_services(), TlsOptions tls = {});

}  // namespace quorvale::net
