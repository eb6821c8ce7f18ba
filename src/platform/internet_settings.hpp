#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "records/enums.hpp"

namespace quorvale::platform {

// The current user's proxy settings in the form the Internet Settings store holds them. Each value is
// absent when it is missing or not of its type.
struct InternetSettingsValues {
    std::optional<std::uint32_t> proxy_enable;   // "ProxyEnable"
    std::optional<std::string> proxy_server;     // "ProxyServer"
    std::optional<std::string> proxy_override;   // "ProxyOverride"
    std::optional<std::string> auto_config_url;  // "AutoConfigURL"
    std::optional<std::string>
        default_connection_settings;  // "Connections" "DefaultConnectionSettings" bytes

    friend bool operator==(const InternetSettingsValues&, const InternetSettingsValues&) = default;
};

// Reads the settings afresh on every call, for reading only.
class InternetSettingsReader {
public:
    virtual ~InternetSettingsReader() = default;
    // None when the settings cannot be opened at all.
    virtual std::optional<InternetSettingsValues> read() const = 0;
    // Where the settings are kept, as the network settings name the system proxy's origin.
    virtual records::ProxyOrigin origin() const { return records::ProxyOrigin::windows; }
};

// This desktop's reader.
std::shared_ptr<InternetSettingsReader> make_internet_settings_reader();

}  // namespace quorvale::platform
