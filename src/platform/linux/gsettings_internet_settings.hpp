#pragma once

#include <filesystem>
#include <optional>

#include "platform/internet_settings.hpp"

namespace quorvale::platform {

// Where the reader finds the schemas and the values. By default: the installed schemas and the desktop's
// own settings store; a test points both at files of its own.
struct GSettingsLocation {
    std::optional<std::filesystem::path> schema_dir;  // a folder with a compiled "gschemas.compiled"
    std::optional<std::filesystem::path> keyfile;     // values from a key file instead of the desktop store
};

// GNOME's proxy settings through GSettings, in the Internet Settings form. Without the
// "org.gnome.system.proxy" schema there are no settings, which means a direct connection.
class GSettingsInternetSettings : public InternetSettingsReader {
public:
    explicit GSettingsInternetSettings(GSettingsLocation location = {});
    std::optional<InternetSettingsValues> read() const override;
    records::ProxyOrigin origin() const override { return records::ProxyOrigin::desktop; }

private:
    GSettingsLocation location_;
};

}  // namespace quorvale::platform
