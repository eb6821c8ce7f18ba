#include "platform/linux/gnome_proxy.hpp"

#include <fmt/format.h>

namespace quorvale::platform {
namespace {

// The DefaultConnectionSettings flags at offset 8: 0x01 direct, 0x08 automatic detection.
std::string connection_flags(std::uint8_t flags) {
    std::string blob(12, '\0');
    blob[8] = static_cast<char>(flags);
    return blob;
}

bool usable(const GnomeProxySettings::Server& server) {
    return !server.host.empty() && server.port > 0 && server.port <= 65535;
}

std::string address(const GnomeProxySettings::Server& server) {
    const bool has_scheme = server.host.find("://") != std::string::npos;
    if (!has_scheme && server.host.find(':') != std::string::npos && !server.host.starts_with('[')) {
        return fmt::format("[{}]:{}", server.host, server.port);
    }
    return fmt::format("{}:{}", server.host, server.port);
}

}  // namespace

InternetSettingsValues internet_settings_from_gnome(const GnomeProxySettings& gnome) {
    InternetSettingsValues values;
    values.proxy_enable = 0;
    values.default_connection_settings = connection_flags(0x01);

    if (gnome.mode == "manual") {
        std::string list;
        const auto add = [&](std::string_view key, const GnomeProxySettings::Server& server,
                             std::string_view scheme) {
            if (usable(server)) {
                const bool has_scheme = server.host.find("://") != std::string::npos;
                list += fmt::format("{}={}{};", key, has_scheme ? "" : scheme, address(server));
            }
        };
        add("http", gnome.http, "");
        add("https", gnome.https, "");
        // GNOME's SOCKS proxy is SOCKS5 with the proxy resolving names.
        add("socks", gnome.socks, "socks5h://");
        if (!list.empty()) {
            list.pop_back();
            values.proxy_enable = 1;
            values.proxy_server = list;
        }
        std::string override_list;
        for (const std::string& host : gnome.ignore_hosts) {
            if (!override_list.empty()) {
                override_list += ';';
            }
            override_list += host;
        }
        values.proxy_override = override_list;
    } else if (gnome.mode == "auto") {
        if (!gnome.autoconfig_url.empty()) {
            values.auto_config_url = gnome.autoconfig_url;
        } else {
            values.default_connection_settings = connection_flags(0x01 | 0x08);
        }
    }
    return values;
}

}  // namespace quorvale::platform
