/*
 * Works out the system proxy from the environment or, when that names none, from the desktop's
 * stored Internet Settings. Stored settings go through two steps: raw values become flags and
 * strings, and these become endpoints, a bypass list and an origin. An address that does not parse
 * leaves its slot empty instead of failing the whole read. The last function turns the outcome
 * into the record that the network settings show.
 */
#include "net/proxy/system_proxy.hpp"

#include <array>
#include <cstdlib>

#include "platform/internet_settings.hpp"
#include "text/case_mapping.hpp"
#include "text/unicode.hpp"

namespace quorvale::net {
namespace {

using VariableOrder = std::array<std::string_view, 6>;
// Each order starts with the scheme's own variable, goes on to the one for all schemes and ends
// with the other scheme's. Both hold the same six names.
constexpr VariableOrder https_order{"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                    "all_proxy",   "HTTP_PROXY",  "http_proxy"};
constexpr VariableOrder http_order{"HTTP_PROXY", "http_proxy",  "ALL_PROXY",
                                   "all_proxy",  "HTTPS_PROXY", "https_proxy"};

// The first variable that is set and not blank.
template <std::size_t N>
std::optional<std::string> first_counting(const EnvReader& env,
                                          const std::array<std::string_view, N>& names) {
    // A blank value is passed over and does not end the search; the value found is returned
    // untrimmed.
    for (std::string_view name : names) {
        std::optional<std::string> value = env(name);
        if (value && !text::trim(*value).empty()) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<ProxyEndpoint> parse_or_none(std::string_view text, ProxyScheme default_scheme) {
    std::expected<ProxyEndpoint, std::string> endpoint = parse_proxy_address(text, default_scheme);
    if (!endpoint) {
        return std::nullopt;
    }
    return std::move(*endpoint);
}

// Reads a per-protocol list: "http=a:1;socks=b:2" gives http a:1, while https, which has no item,
// falls back to the SOCKS endpoint b:2. Keys match in any letter case, and items without "=" or
// with another key are skipped. A repeated key replaces the earlier one, even with nothing when
// its address does not parse.
void read_protocol_list(std::string_view server, ProxyConfig& config) {
    std::optional<ProxyEndpoint> http;
    std::optional<ProxyEndpoint> https;
    std::optional<ProxyEndpoint> socks;
    while (true) {
        const std::size_t semicolon = server.find(';');
        // Without a further semicolon the count is npos and substr takes all the rest, so the last
        // item is still handled before the loop ends.
        const std::string_view item = text::trim(server.substr(0, semicolon));
        if (const std::size_t equals = item.find('='); equals != std::string_view::npos) {
            const std::string key = text::ascii_lower(text::trim(item.substr(0, equals)));
            const std::string_view value = item.substr(equals + 1);
            if (key == "http") {
                http = parse_or_none(value, ProxyScheme::http);
            } else if (key == "https") {
                https = parse_or_none(value, ProxyScheme::http);
            } else if (key == "socks") {
                socks = parse_or_none(value, ProxyScheme::socks4a);
            }
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        server.remove_prefix(semicolon + 1);
    }
    config.http = http ? http : socks;
    config.https = https ? https : socks;
}

}  // namespace

EnvReader process_env_reader() {
    return [](std::string_view name) -> std::optional<std::string> {
        // A view need not end in a NUL, which getenv requires, hence the temporary string. The
        // value is copied out because a later change to the environment may invalidate the
        // pointer.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

// What counts is that a variable is not blank, not that its address parses: an unreadable
// HTTPS_PROXY still gives a result, with an empty https slot, and so keeps read_system_proxy away
// from the stored settings. NO_PROXY alone gives none. With only HTTP_PROXY set, both slots get
// its address.
std::optional<SystemProxy> env_system_proxy(const EnvReader& env) {
    const std::optional<std::string> https_value = first_counting(env, https_order);
    const std::optional<std::string> http_value = first_counting(env, http_order);
    if (!https_value && !http_value) {
        return std::nullopt;
    }
    SystemProxy proxy;
    if (https_value) {
        proxy.config.https = parse_or_none(*https_value, ProxyScheme::http);
    }
    if (http_value) {
        proxy.config.http = parse_or_none(*http_value, ProxyScheme::http);
    }
    constexpr std::array<std::string_view, 2> no_proxy_order{"NO_PROXY", "no_proxy"};
    if (const std::optional<std::string> no_proxy = first_counting(env, no_proxy_order)) {
        proxy.config.bypass = parse_bypass_list(*no_proxy);
    }
    return proxy;
}

WindowsProxyValues windows_proxy_values(const platform::InternetSettingsValues& stored) {
    WindowsProxyValues values;
    values.enabled = stored.proxy_enable == 1u;
    values.server = stored.proxy_server;
    values.proxy_override = stored.proxy_override;
    values.auto_config = stored.auto_config_url && !text::trim(*stored.auto_config_url).empty();
    const std::optional<std::string>& blob = stored.default_connection_settings;
    // The size is tested first because byte 8 exists only from nine bytes up; a shorter blob
    // counts as no auto-detection.
    values.auto_detect = blob && blob->size() >= 9 && (static_cast<unsigned char>((*blob)[8]) & 0x08) != 0;
    return values;
}

SystemProxy parse_windows_proxy_server(const WindowsProxyValues& values) {
    SystemProxy proxy;
    const std::string_view server = values.server ? text::trim(*values.server) : std::string_view{};
    // An "=" marks a per-protocol list; a plain "p:8080" fills both slots. The bypass list is read
    // only in here, so a proxy that is switched off leaves it empty.
    if (values.enabled && !server.empty()) {
        if (server.find('=') != std::string_view::npos) {
            read_protocol_list(server, proxy.config);
        } else {
            proxy.config.https = parse_or_none(server, ProxyScheme::http);
            proxy.config.http = proxy.config.https;
        }
        if (values.proxy_override) {
            proxy.config.bypass = parse_bypass_list(*values.proxy_override);
        }
    }

    // A script is reported even beside a fixed endpoint, auto-detection only when there is none.
    // If nothing was found, origin stays empty, and read_system_proxy relies on that.
    const bool has_endpoint = proxy.config.https || proxy.config.http;
    if (values.auto_config) {
        proxy.unsupported = ProxyUnsupported::script;
        proxy.origin = ProxyOrigin::windows;
    } else if (!has_endpoint && values.auto_detect) {
        proxy.unsupported = ProxyUnsupported::auto_detect;
        proxy.origin = ProxyOrigin::windows;
    } else if (has_endpoint) {
        proxy.origin = ProxyOrigin::windows;
    }
    return proxy;
}

SystemProxy read_system_proxy(const EnvReader& env, const platform::InternetSettingsReader& settings) {
    if (std::optional<SystemProxy> from_env = env_system_proxy(env)) {
        from_env->origin = ProxyOrigin::environment;
        from_env->unsupported.reset();
        return std::move(*from_env);
    }
    const std::optional<platform::InternetSettingsValues> stored = settings.read();
    if (!stored) {
        return {};
    }
    SystemProxy proxy = parse_windows_proxy_server(windows_proxy_values(*stored));
    // The parser marks whatever it finds as windows; the reader's own origin replaces that mark,
    // while an empty origin stays empty.
    if (proxy.origin) {
        proxy.origin = settings.origin();
    }
    return proxy;
}

SystemProxy read_system_proxy() {
    // Made on the first call and kept until the process ends; the language makes concurrent first
    // calls wait for one initialisation.
    static const std::shared_ptr<platform::InternetSettingsReader> settings =
        platform::make_internet_settings_reader();
    return read_system_proxy(process_env_reader(), *settings);
}

ProxyStatus system_proxy_display(const SystemProxy& proxy, ProxyMode mode, bool password_set) {
    ProxyStatus status;
    status.mode = mode;
    // Only one endpoint is shown, and https wins: with https at a:1 and http at b:2 the record
    // names a:1.
    const std::optional<ProxyEndpoint>& shown = proxy.config.https ? proxy.config.https : proxy.config.http;
    if (shown) {
        status.systemServer = is_socks(shown->scheme) ? proxy_url(*shown, false) : proxy_label(*shown);
    }
    status.systemBypass = proxy.config.bypass.entries;
    status.systemOrigin = proxy.origin;
    status.systemUnsupported = proxy.unsupported;
    status.passwordSet = password_set;
    return status;
}

}  // namespace quorvale::net
