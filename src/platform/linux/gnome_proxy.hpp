#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/internet_settings.hpp"

namespace quorvale::platform {

// GNOME's proxy settings (org.gnome.system.proxy and its http, https and socks children).
struct GnomeProxySettings {
    struct Server {
        std::string host;
        std::int32_t port = 0;
    };

    std::string mode;  // "none", "manual" or "auto"
    std::string autoconfig_url;
    std::vector<std::string> ignore_hosts;
    Server http;
    Server https;
    Server socks;
};

// The same choice in the Internet Settings form: manual servers as a per-protocol list, the ignore list
// as the override list, "auto" as a script address or, without one, automatic detection.
InternetSettingsValues internet_settings_from_gnome(const GnomeProxySettings& gnome);

}  // namespace quorvale::platform
