/*
 * Resolves the user's folders from a few environment variables and the text of "user-dirs.dirs".
 * from_process takes a snapshot of the variables, and the getters of XdgKnownFolders work from it
 * without asking the environment again. Documents and downloads go through user_dir, which reads
 * the file anew on each call and has user_dir_entry scan it line by line. A missing file or entry
 * leads to a default folder under the home.
 */
#include "platform/linux/xdg_known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quorvale::platform {
namespace fs = std::filesystem;
namespace {

// "user-dirs.dirs" holds a handful of short lines; anything longer is not that file.
constexpr std::size_t user_dirs_cap = 64 * 1024;

// Unset, empty and relative values all count as absent; an empty one fails the test because its
// first character is the terminating null.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

std::optional<fs::path> home_from_passwd() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, and 16384 bytes are used then. The strings
    // in the entry point into this buffer, so the folder is copied into a path before returning.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves the result
    // null, so both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return fs::path(found->pw_dir);
}

std::optional<std::string> read_small_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Asks for one byte more than the cap to tell a full file from an oversized one: 65536 bytes
    // pass, while a longer file fills all 65537 and is refused.
    std::string text(user_dirs_cap + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the eof and fail bits, which is the normal case here, so
    // only the bad bit counts as a read error.
    if (in.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > user_dirs_cap) {
        return std::nullopt;
    }
    return text;
}

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

// Moves the view past the prefix on a match and leaves it untouched otherwise.
bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// One line `NAME="value"`; the value with its backslash escapes undone, or none when the line is not that.
std::optional<std::string> quoted_value(std::string_view line, std::string_view name) {
    line = skip_blanks(line);
    if (!take_prefix(line, name)) {
        return std::nullopt;
    }
    line = skip_blanks(line);
    // Requiring the equals sign here also turns away a longer name that merely begins with the
    // wanted one.
    if (!take_prefix(line, "=")) {
        return std::nullopt;
    }
    line = skip_blanks(line);
    if (!take_prefix(line, "\"")) {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            return value;
        }
        // The backslash is dropped and the character after it kept as it is, so an escaped quote
        // joins the value instead of ending it.
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
        }
        value += line[i];
    }
    return std::nullopt;  // no closing quote
}

}  // namespace

XdgEnvironment XdgEnvironment::from_process() {
    XdgEnvironment environment;
    environment.home = absolute_env("HOME");
    if (!environment.home) {
        environment.home = home_from_passwd();
    }
    environment.config_home = absolute_env("XDG_CONFIG_HOME");
    environment.data_home = absolute_env("XDG_DATA_HOME");
    environment.runtime_dir = absolute_env("XDG_RUNTIME_DIR");
    return environment;
}

std::optional<fs::path> user_dir_entry(std::string_view user_dirs_text, std::string_view name,
                                       const fs::path& home) {
    std::optional<fs::path> result;
    while (!user_dirs_text.empty()) {
        const std::size_t end = user_dirs_text.find('\n');
        std::string_view line = user_dirs_text.substr(0, end);
        // On a last line without a newline, end is npos: substr has taken all that was left, and
        // the view is emptied here so that the loop ends.
        user_dirs_text.remove_prefix(end == std::string_view::npos ? user_dirs_text.size() : end + 1);

        auto value = quoted_value(line, name);
        if (!value) {
            continue;
        }
        std::string_view rest = *value;
        if (take_prefix(rest, "$HOME")) {
            // The slash must go before joining, since appending an absolute path would replace
            // home: "$HOME/Docs" leaves "Docs" and gives home/Docs, while "$HOME" or "$HOME/"
            // leaves nothing and gives home itself.
            if (!rest.empty() && !take_prefix(rest, "/")) {
                continue;  // "$HOMEWORK" is not under the home folder
            }
            result = rest.empty() ? home : home / rest;
        } else if (rest.starts_with('/')) {
            result = fs::path(rest);
        }
    }
    return result;
}

std::optional<fs::path> XdgKnownFolders::roaming_app_data() const {
    // Tested again because the fields are public and an environment need not come from
    // from_process.
    if (environment_.config_home && environment_.config_home->is_absolute()) {
        return environment_.config_home;
    }
    if (!environment_.home) {
        return std::nullopt;
    }
    return *environment_.home / ".config";
}

std::optional<fs::path> XdgKnownFolders::local_app_data() const {
    if (environment_.data_home && environment_.data_home->is_absolute()) {
        return environment_.data_home;
    }
    if (!environment_.home) {
        return std::nullopt;
    }
    return *environment_.home / ".local" / "share";
}

std::optional<fs::path> XdgKnownFolders::runtime() const {
    if (environment_.runtime_dir && environment_.runtime_dir->is_absolute()) {
        return environment_.runtime_dir;
    }
    return std::nullopt;
}

std::optional<fs::path> XdgKnownFolders::user_dir(std::string_view name, std::string_view fallback) const {
    // Without a home the file is not consulted at all, even though an absolute entry in it would
    // not need one.
    if (!environment_.home) {
        return std::nullopt;
    }
    if (auto config = roaming_app_data()) {
        if (auto text = read_small_file(*config / "user-dirs.dirs")) {
            if (auto folder = user_dir_entry(*text, name, *environment_.home)) {
                return folder;
            }
        }
    }
    return *environment_.home / fallback;
}

std::optional<fs::path> XdgKnownFolders::documents() const {
    return user_dir("XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<fs::path> XdgKnownFolders::downloads() const {
    return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
}

std::optional<fs::path> XdgKnownFolders::profile() const {
    return environment_.home;
}

}  // namespace quorvale::platform
