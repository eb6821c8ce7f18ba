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

// Every byte but the unreserved ones as "%XX", so that neither the list's ";" and "=" nor the address's
// ":" and "@" can appear inside a user name or password.
std::string percent_encoded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

// The HTTP proxy's user info and "@", or nothing when authentication is off or has no user name.
std::string user_info(const GnomeProxySettings& gnome) {
    if (!gnome.use_authentication || gnome.authentication_user.empty()) {
        return {};
    }
    return fmt::format("{}:{}@", percent_encoded(gnome.authentication_user),
                       percent_encoded(gnome.authentication_password));
}

// The list entry's address, with the scheme the entry needs and the user info after it.
std::string entry_address(const GnomeProxySettings::Server& server, std::string_view scheme,
                          std::string_view credentials) {
    std::string text = address(server);
    const std::size_t scheme_end = text.find("://");
    if (credentials.empty()) {
        return scheme_end == std::string::npos ? std::string(scheme) + text : text;
    }
    if (scheme_end == std::string::npos) {
        return fmt::format("{}{}{}", scheme.empty() ? "http://" : scheme, credentials, text);
    }
    text.insert(scheme_end + 3, credentials);
    return text;
}

}  // namespace

InternetSettingsValues internet_settings_from_gnome(const GnomeProxySettings& gnome) {
    InternetSettingsValues values;
    values.proxy_enable = 0;
    values.default_connection_settings = connection_flags(0x01);

    if (gnome.mode == "manual") {
        std::string list;
        const auto add = [&](std::string_view key, const GnomeProxySettings::Server& server,
                             std::string_view scheme, std::string_view credentials = {}) {
            if (usable(server)) {
                list += fmt::format("{}={};", key, entry_address(server, scheme, credentials));
            }
        };
        const std::string credentials = user_info(gnome);
        add("http", gnome.http, "", credentials);
        if (usable(gnome.https)) {
            add("https", gnome.https, "");
        } else {
            add("https", gnome.http, "", credentials);
        }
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
