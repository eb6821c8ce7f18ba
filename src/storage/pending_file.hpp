#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::storage {

// Opens a folder for the names inside it. With `follow_link` false, a folder that is a link is refused
// ("symlink").
base::Result<platform::UniqueFd> open_folder(const std::filesystem::path& folder, bool follow_link);

// A file that shows at its name only complete. It is written under a temporary name inside its folder,
// made anew (a leftover or a link planted under that name is never written through), flushed to the disk
// and closed, then put in place; the folder is flushed too, so that the change survives a crash. Until it
// is put in place, dropping it removes the temporary file. One thread uses it at a time.
class PendingFile {
public:
    // Starts `temp_name` in `folder`, removing a leftover file of that name first.
    static base::Result<PendingFile> start(platform::UniqueFd folder, std::string temp_name, mode_t mode);
    // Takes up `temp_name` as it was left, a plain file (never a link), to write on at its end.
    static base::Result<PendingFile> resume(platform::UniqueFd folder, std::string temp_name);
    // Starts the file under its final `name`, which must not exist yet; nothing is removed.
    static base::Result<PendingFile> start_new(platform::UniqueFd folder, std::string name, mode_t mode);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    base::Status write(std::string_view bytes);
    // Flushes the content to the disk and closes it; putting it in place does this first when it is not done.
    base::Status finish();
    // Renames it over `name`, replacing whatever file has that name.
    base::Status replace(const std::string& name);
    // Links it as `name` only where nothing has that name yet (Io "AlreadyExists" otherwise); the
    // temporary name goes either way.
    base::Status add_as(const std::string& name);
    // Keeps it under the name it was started with (start_new).
    base::Status keep();

private:
    PendingFile(platform::UniqueFd folder, std::string name, platform::UniqueFd file);
    void flush_folder() const;

    platform::UniqueFd folder_;
    std::string name_;
    platform::UniqueFd file_;
    bool owned_ = true;
};

}  // namespace quorvale::storage
