#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/proxy/proxy_config.hpp"
#include "net/proxy/proxy_mode.hpp"
#include "records/records.hpp"

namespace quorvale::platform {
class InternetSettingsReader;
struct InternetSettingsValues;
}  // namespace quorvale::platform

namespace quorvale::net {

// Where the system proxy came from, and a system setting that the program does not follow; the schema
// declares both, with what the network settings show about the system proxy.
using records::ProxyOrigin;
using records::ProxyStatus;
using records::ProxyUnsupported;

struct SystemProxy {
    ProxyConfig config;
    std::optional<ProxyUnsupported> unsupported;
    std::optional<ProxyOrigin> origin;

    friend bool operator==(const SystemProxy&, const SystemProxy&) = default;
};

// The Internet Settings values that decide the proxy.
struct WindowsProxyValues {
    bool enabled = false;                       // ProxyEnable == 1
    std::optional<std::string> server;          // ProxyServer
    std::optional<std::string> proxy_override;  // ProxyOverride
    bool auto_config = false;                   // AutoConfigURL present and not blank
    bool auto_detect = false;                   // DefaultConnectionSettings byte 8 has 0x08

    friend bool operator==(const WindowsProxyValues&, const WindowsProxyValues&) = default;
};

// Reads one environment variable; none when it is not set or cannot be read.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;
EnvReader process_env_reader();

// The proxy from the standard variables, or none when no proxy variable counts.
std::optional<SystemProxy> env_system_proxy(const EnvReader& env);

// The values as they are read from the stored settings; a value of the wrong type counts as absent.
WindowsProxyValues windows_proxy_values(const platform::InternetSettingsValues& stored);
SystemProxy parse_windows_proxy_server(const WindowsProxyValues& values);

// The environment first; when it names no proxy, the desktop's Internet Settings. Never fails.
SystemProxy read_system_proxy(const EnvReader& env, const platform::InternetSettingsReader& settings);
// The same over the process environment and this desktop's settings.
SystemProxy read_system_proxy();

ProxyStatus system_proxy_display(const SystemProxy& proxy, ProxyMode mode, bool password_set);

}  // namespace quorvale::net
