/*
 * Decides which proxy, if any, a URL uses, and describes that choice as environment changes for a
 * child process. The manual settings are copied out under their own lock and turned into a
 * ProxyConfig, taken from the system reader in system mode; choose_proxy then applies the loopback
 * and bypass rules to it. The system result is cached for a short time behind a second lock, and
 * applying new settings clears it.
 */
#include "net/proxy/proxy_settings.hpp"

#include "net/proxy/url_parts.hpp"
#include "text/case_mapping.hpp"
#include "text/unicode.hpp"

namespace quorvale::net {
namespace {

constexpr std::chrono::seconds system_proxy_lifetime{10};

ProxyConfig config_for(const ManualProxy& manual, ProxySettings& settings) {
    switch (manual.mode) {
        case ProxyMode::system:
            return settings.cached_system_proxy(false)->config;
        case ProxyMode::none:
            return {};
        case ProxyMode::manual:
            break;
    }
    // The stored address is parsed on each call, and one that fails to parse gives the empty
    // configuration.
    std::expected<ProxyEndpoint, std::string> endpoint = parse_proxy_address(manual.url, ProxyScheme::http);
    if (!endpoint) {
        return {};
    }
    const std::string_view username = text::trim(manual.username);
    // A name in its own field replaces any credentials in the address, including the password;
    // with a blank name, those from the address stay and the password field is ignored.
    if (!username.empty()) {
        endpoint->username = std::string(username);
        endpoint->password =
            manual.password && !manual.password->empty() ? manual.password : std::optional<std::string>{};
    }
    ProxyConfig config;
    // The copy must come first, since the next line moves the endpoint away.
    config.https = *endpoint;
    config.http = std::move(*endpoint);
    config.bypass = parse_bypass_list(manual.bypass);
    return config;
}

}  // namespace

ProxySettings::ProxySettings(SystemReader system_reader, Clock clock)
    : system_reader_(std::move(system_reader)), clock_(std::move(clock)) {}

ManualProxy ProxySettings::manual() const {
    const std::shared_lock lock(manual_mutex_);
    return manual_;
}

void ProxySettings::apply(ManualProxy manual) {
    {
        // The inner scope releases this lock before the cache lock is taken, so the two are never
        // held together here.
        const std::unique_lock lock(manual_mutex_);
        manual_ = std::move(manual);
    }
    const std::lock_guard lock(cache_mutex_);
    cache_.reset();
}

// The lock is held while the system is read, so callers arriving together wait and share one read.
// The returned pointer keeps its snapshot alive after the cache is replaced.
std::shared_ptr<const SystemProxy> ProxySettings::cached_system_proxy(bool force) {
    const std::lock_guard lock(cache_mutex_);
    const auto now = clock_();
    if (!force && cache_) {
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - cache_->read_at);
        // At 9.9 seconds the age truncates to 9 and the entry is reused; at 10 it is read again.
        if (age < system_proxy_lifetime) {
            return cache_->proxy;
        }
    }
    cache_ = CacheEntry{now, std::make_shared<const SystemProxy>(system_reader_())};
    return cache_->proxy;
}

std::shared_ptr<ProxySettings> process_proxy_settings() {
    static const std::shared_ptr<ProxySettings> settings =
        std::make_shared<ProxySettings>([] { return read_system_proxy(); });
    return settings;
}

void apply_proxy_settings(ProxySettings& settings, ManualProxy manual) {
    settings.apply(std::move(manual));
}

std::shared_ptr<const SystemProxy> cached_system_proxy(ProxySettings& settings, bool force) {
    return settings.cached_system_proxy(force);
}

ProxyConfig effective_proxy_config(ProxySettings& settings) {
    return config_for(settings.manual(), settings);
}

std::optional<ProxyEndpoint> choose_proxy(const ProxyConfig& config, std::string_view url) {
    const std::optional<UrlParts> parts = url_scheme_and_host(url);
    // A URL that can't be split goes direct, and loopback hosts do so whatever the bypass list
    // says.
    if (!parts || is_loopback_host(parts->host) || bypass_matches(config.bypass, parts->host)) {
        return std::nullopt;
    }
    return text::ascii_lower(parts->scheme) == "https" ? config.https : config.http;
}

std::optional<ProxyEndpoint> proxy_for_url(ProxySettings& settings, std::string_view url) {
    return choose_proxy(effective_proxy_config(settings), url);
}

std::vector<platform::EnvChange> child_proxy_env(ProxySettings& settings, std::string_view url) {
    // Taken once so that the configuration and the mode tested below come from the same settings,
    // even if another thread applies new ones.
    const ManualProxy manual = settings.manual();
    const ProxyConfig config = config_for(manual, settings);
    const std::optional<ProxyEndpoint> choice = choose_proxy(config, url);

    std::vector<platform::EnvChange> changes;
    if (choice) {
        // The child gets credentials in the URL, so these values must stay out of logs.
        const std::string value = proxy_url(*choice, true);
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
            changes.push_back({name, value});
        }
        changes.push_back({"ALL_PROXY", std::nullopt});
        changes.push_back({"all_proxy", std::nullopt});
        std::string no_proxy = "localhost,127.0.0.1,::1";
        for (const std::string& entry : config.bypass.entries) {
            // Keeps "*.corp.test" but leaves out other patterns such as "10.*".
            if (entry.find('*') == std::string::npos || entry.starts_with("*.")) {
                no_proxy += ',' + entry;
            }
        }
        changes.push_back({"NO_PROXY", no_proxy});
        changes.push_back({"no_proxy", no_proxy});
    } else if (manual.mode != ProxyMode::system) {
        for (const char* name :
             {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
            changes.push_back({name, std::nullopt});
        }
    }
    return changes;
}

}  // namespace quorvale::net
