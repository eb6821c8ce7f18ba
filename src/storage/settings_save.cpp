#include "storage/settings_save.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "base/io_error_kind.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::storage {
namespace fs = std::filesystem;
namespace {

using base::IoErrorKind;
using platform::UniqueFd;

base::Status save_failed(IoErrorKind kind) {
    return base::fail(base::AppError::Kind::Settings,
                     fmt::format("Could not save settings ({})", base::io_error_kind_name(kind)));
}

// The kind of the first failure, or none when every byte went out.
std::optional<IoErrorKind> write_everything(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::io_error_kind_from_errno(errno);
        }
        if (put == 0) {
            return IoErrorKind::WriteZero;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return std::nullopt;
}

// Makes the rename itself durable; a folder that cannot be opened or flushed costs only that.
void flush_folder(const fs::path& folder) {
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.get());
    }
}

}  // namespace

fs::path settings_temp_path(const fs::path& path) {
    fs::path temp = path;
    temp += ".tmp";
    return temp;
}

base::Status save_settings(const fs::path& path, const Settings& settings) {
    auto text = encode_settings_file(settings);
    if (!text) {
        return base::fail(base::AppError::Kind::Settings, "Could not encode settings");
    }
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) {
            return base::fail(base::app_error_from_io(error));
        }
    }
    const fs::path temp = settings_temp_path(path);
    ::unlink(temp.c_str());

    UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
        return save_failed(base::io_error_kind_from_errno(errno));
    }
    std::optional<IoErrorKind> failure = write_everything(file.get(), *text);
    if (!failure && ::fsync(file.get()) != 0) {
        failure = base::io_error_kind_from_errno(errno);
    }
    if (!failure && std::rename(temp.c_str(), path.c_str()) != 0) {
        failure = base::io_error_kind_from_errno(errno);
    }
    file.reset();
    if (failure) {
        ::unlink(temp.c_str());
        return save_failed(*failure);
    }
    flush_folder(parent);
    return {};
}

}  // namespace quorvale::storage
