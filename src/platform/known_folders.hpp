#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvale::platform {

// The user's folders that the program builds on. Each answers none when the system cannot tell it.
class KnownFolders {
public:
    virtual ~KnownFolders() = default;

    // The Documents folder: the base of the default library root.
    virtual std::optional<std::filesystem::path> documents() const = 0;
    // The per-user configuration folder under which the program keeps its own folder.
    virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
    // The Downloads folder, where offers for import are looked for.
    virtual std::optional<std::filesystem::path> downloads() const = 0;
    // The user's profile (home) folder, under which iCloud Drive is looked for.
    virtual std::optional<std::filesystem::path> profile() const = 0;
    // The per-user folder for data that stays on this computer.
    virtual std::optional<std::filesystem::path> local_app_data() const = 0;
    // The per-user folder for files that live only while the user is logged in (private to the user).
    virtual std::optional<std::filesystem::path> runtime() const = 0;
};

// The program's application-data folder: the roaming folder joined with the application identifier.
inline std::optional<std::filesystem::path> application_data_folder(const KnownFolders& folders,
                                                                    std::string_view identifier) {
    auto roaming = folders.roaming_app_data();
    if (!roaming) {
        return std::nullopt;
    }
    return *roaming / identifier;
}

}  // namespace quorvale::platform
