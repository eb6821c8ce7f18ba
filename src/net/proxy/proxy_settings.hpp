#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/proxy/proxy_config.hpp"
#include "net/proxy/proxy_mode.hpp"
#include "net/proxy/system_proxy.hpp"
#include "platform/env_change.hpp"

namespace quorvale::net {

// What the user chose in the network settings, with the proxy password from the key store.
struct ManualProxy {
    ProxyMode mode = ProxyMode::system;
    std::string url;  // normalised address; may be empty
    std::string username;
    std::string bypass;
    std::optional<std::string> password;
};

// The process-wide proxy choice with the cached system proxy. Lookups in system mode read the system
// proxy at most once while fewer than 10 whole seconds have passed.
// Threading: any thread. A shared mutex guards the user's choice (readers share it) and a second mutex
// the system proxy's cache, which is held while the system proxy is read so that one read serves every
// waiting caller. The two are never held together: apply lets the first go before it takes the second.
class ProxySettings {
public:
    using SystemReader = std::function<SystemProxy()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ProxySettings(SystemReader system_reader, Clock clock = std::chrono::steady_clock::now);
    ProxySettings(const ProxySettings&) = delete;
    ProxySettings& operator=(const ProxySettings&) = delete;

    ManualProxy manual() const;
    // Replaces the user's choice and drops the cached system proxy.
    void apply(ManualProxy manual);
    // The system proxy, read afresh when forced or when the cached copy is 10 whole seconds old.
    std::shared_ptr<const SystemProxy> cached_system_proxy(bool force);

private:
    struct CacheEntry {
        std::chrono::steady_clock::time_point read_at;
        std::shared_ptr<const SystemProxy> proxy;
    };

    SystemReader system_reader_;
    Clock clock_;
    mutable std::shared_mutex manual_mutex_;
    ManualProxy manual_;
    std::mutex cache_mutex_;
    std::optional<CacheEntry> cache_;
};

// The settings every part of the program shares, created on first use over the real system proxy.
std::shared_ptr<ProxySettings> process_proxy_settings();

void apply_proxy_settings(ProxySettings& settings, ManualProxy manual);
std::shared_ptr<const SystemProxy> cached_system_proxy(ProxySettings& settings, bool force);

ProxyConfig effective_proxy_config(ProxySettings& settings);
// The endpoint that serves the URL: none for loopback, bypassed hosts, URLs that do not parse and empty
// slots.
std::optional<ProxyEndpoint> choose_proxy(const ProxyConfig& config, std::string_view url);
std::optional<ProxyEndpoint> proxy_for_url(ProxySettings& settings, std::string_view url);

// The proxy variables that make a child process reach the URL the way this program would.
std::vector<platform::EnvChange> child_proxy_env(ProxySettings& settings, std::string_view url);

}  // namespace quorvale::net
