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
    // The http child's credentials, used only while use-authentication is set.
    bool use_authentication = false;
    std::string authentication_user;
    std::string authentication_password;
};

// The same choice in the Internet Settings form: manual servers as a per-protocol list, the ignore list
// as the override list, "auto" as a script address or, without one, automatic detection. As GNOME's own
// resolver does, https goes through the HTTP proxy when no https proxy is set, and the HTTP proxy's
// credentials travel percent-encoded in its address when authentication is on.
InternetSettingsValues internet_settings_from_gnome(const GnomeProxySettings& gnome);

}  // namespace quorvale::platform
