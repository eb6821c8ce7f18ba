/*
 * Names, creates, removes and lists the folders that hold recordings, one level below a project
 * folder. The folder name carries the whole order: a minute stamp, then a sequence number for
 * further recordings in that minute. Creation writes such names and the listing parses them back,
 * so the two must agree on the format.
 */
#include "storage/recording_folders.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "base/failure.hpp"
#include "storage/file_access.hpp"
#include "storage/folder_listing.hpp"
#include "storage/project_names.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string recording_stamp(base::LocalDateTime start) {
    const base::CalendarFields f = base::calendar_fields(start);
    // Zero padding gives a fixed width, which the parser's dash at index 8 and the string
    // comparison of stamps in the listing both rely on.
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}", f.year, f.month, f.day, f.hour, f.minute);
}

std::optional<RecordingFolderName> parse_recording_folder_name(std::string_view name) {
    // The length is tested first so that index 8 and the loop below stay inside the view.
    if (name.size() < 13 || name[8] != '-') {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < 13; ++index) {
        if (index != 8 && !is_ascii_digit(name[index])) {
            return std::nullopt;
        }
    }
    RecordingFolderName parsed{std::string(name.substr(0, 13)), 1};
    if (name.size() == 13) {
        return parsed;
    }
    const std::string_view suffix = name.substr(13);
    // At least one digit must follow the dash: "20250305-0907-2" passes with sequence 2,
    // "20250305-0907-" does not.
    if (suffix.size() < 2 || suffix[0] != '-' ||
        !std::all_of(suffix.begin() + 1, suffix.end(), is_ascii_digit)) {
        return std::nullopt;
    }
    const char* first = suffix.data() + 1;
    const char* last = suffix.data() + suffix.size();
    const auto [end, error] = std::from_chars(first, last, parsed.sequence);
    // A number too large for the 32-bit sequence is reported here as an error, so the name is
    // refused rather than wrapped.
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return parsed;
}

base::Result<CreatedRecordingFolder> create_recording_folder(const fs::path& root, std::string_view project,
                                                             base::LocalDateTime start) {
    TRY(validate_project_name(project));
    const fs::path project_folder = root / std::string(project);
    // Looked up before the folders are created, since the result also tells the caller whether the
    // project folder was absent.
    const auto facts = entry_facts(project_folder);
    if (facts && facts->is_link()) {
        return base::fail(base::io_error("Project folder is a symbolic link"));
    }
    std::error_code error;
    fs::create_directories(project_folder, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    const std::string stamp = recording_stamp(start);
    for (int sequence = 1; sequence <= max_recordings_per_minute; ++sequence) {
        const std::string name = sequence == 1 ? stamp : fmt::format("{}-{}", stamp, sequence);
        const fs::path folder = project_folder / name;
        // mkdir both tests and claims the name in one step, so two programs starting in the same
        // minute can't get the same folder. A taken name moves on to the next number; another
        // error would recur, so it ends the loop.
        if (::mkdir(folder.c_str(), 0777) == 0) {
            return CreatedRecordingFolder{folder, !facts.has_value()};
        }
        if (errno != EEXIST) {
            return base::fail(base::app_error_from_errno(errno));
        }
    }
    return base::fail(base::io_error("Too many recordings in the same minute"));
}

void remove_empty_recording_dirs(const fs::path& recording_folder) {
    // rmdir removes only an empty directory, so a folder with files in it stays, and then the
    // project folder isn't tried.
    if (::rmdir(recording_folder.c_str()) == 0) {
        ::rmdir(recording_folder.parent_path().c_str());
    }
}

base::Result<std::vector<RecordingFolder>> list_recording_folders(const fs::path& project_folder) {
    auto entries = list_folder(project_folder);
    if (!entries) {
        if (is_not_found(entries.error())) {
            return std::vector<RecordingFolder>{};
        }
        return base::fail(entries.error());
    }
    std::vector<RecordingFolder> folders;
    for (FolderEntry& entry : *entries) {
        if (!entry.facts.is_real_folder()) {
            continue;
        }
        if (auto parsed = parse_recording_folder_name(entry.name)) {
            folders.push_back({std::move(entry.name), std::move(entry.path), std::move(*parsed)});
        }
    }
    // Stamps have equal width, so comparing them as text compares them by time. Sequences are
    // compared as numbers, because as text "-10" would sort before "-9".
    std::stable_sort(folders.begin(), folders.end(), [](const RecordingFolder& a, const RecordingFolder& b) {
        if (a.parsed.stamp != b.parsed.stamp) {
            return a.parsed.stamp > b.parsed.stamp;
        }
        return a.parsed.sequence > b.parsed.sequence;
    });
    return folders;
}

}  // namespace quorvale::storage
