/*
 * Imports one file: checks it, settles its recording time, creates the recording folder and fills
 * it with the audio and then the info record. The checks run before anything is created, so a
 * refused file leaves nothing behind. A failure while filling goes back to import_file(), which
 * removes the folder and reports the reason.
 */
#include "library/import/import_file.hpp"

#include "base/failure.hpp"
#include "json/json.hpp"
#include "library/import/import_audio.hpp"
#include "library/import/import_dates.hpp"
#include "library/import/import_files.hpp"
#include "library/import/import_title.hpp"
#include "storage/file_access.hpp"
#include "storage/file_copy.hpp"
#include "storage/recording_files.hpp"
#include "storage/recording_folders.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::import {
namespace {

namespace fs = std::filesystem;
using base::AppError;

std::unexpected<AppError> refused(std::string_view message) {
    return base::fail(AppError::Kind::ImportFailed, std::string(message));
}

base::Status check_importable(const fs::path& path) {
    auto facts = storage::entry_facts(path);
    if (!facts) {
        return refused("The file is gone");
    }
    // Size is tested only for plain files, so that an empty folder or device gets the message
    // about its kind instead.
    if (facts->is_plain_file() && facts->size == 0) {
        return refused("The file is empty");
    }
    if (!facts->is_plain_file()) {
        return refused("Not a regular file");
    }
    // A file of exactly max_import_bytes is still accepted.
    if (facts->size > max_import_bytes) {
        return refused("The file is larger than 4 GB");
    }
    if (!import_audio_extension(path)) {
        return refused("Not an audio file Quorvale can import");
    }
    return {};
}

// Makes "audio.m4a" and "import.json" in a recording folder that import_file has just created.
base::Status fill_recording_folder(const fs::path& folder, const records::ImportItem& item,
                                   records::ImportSource source, base::LocalDateTime recorded_at,
                                   const audio::encoder::EncoderFactory& encoders) {
    // The audio grows under a temporary name, so "audio.m4a" appears only once the copy or
    // conversion has succeeded.
    const fs::path partial = folder / "audio.m4a.partial";
    // A file that fails this test for whatever reason goes to the conversion, whose error is then
    // the one reported. The sample count it returns is not needed here.
    if (is_copyable_m4a(item.path)) {
        TRY(storage::copy_to_new_file(item.path, partial));
    } else if (auto converted = convert_import_audio(item.path, partial, encoders); !converted) {
        return base::fail(converted.error());
    }
    std::error_code error;
    fs::rename(partial, folder / "audio.m4a", error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    // The import time is read after the audio is in place, so it marks the end of a long
    // conversion rather than its start.
    const records::ImportInfo info = import_info_for(item, source, recorded_at, base::local_now());
    auto text = json::to_indented(info);
    if (!text) {
        return base::fail(AppError::Kind::Io, "serialize");
    }
    return storage::write_atomic(folder / std::string(storage::import_info_file_name), *text);
}

}  // namespace

records::ImportInfo import_info_for(const records::ImportItem& item, records::ImportSource source,
                                    base::LocalDateTime recorded_at, base::LocalDateTime imported_at) {
    records::ImportInfo info;
    info.source = source;
    info.original = display_file_name(item.path);
    if (item.title) {
        // Trimming before the cut keeps leading whitespace from using up the character limit. A
        // title of whitespace alone leaves info.title unset.
        const std::string_view title = text::trim(*item.title);
        if (!title.empty()) {
            info.title = std::string(text::first_code_points(title, max_import_title_characters));
        }
    }
    info.recordedAt = format_import_date(recorded_at);
    info.importedAt = base::format_local_timestamp(imported_at);
    return info;
}

base::Result<fs::path> import_file(const fs::path& root, std::string_view project,
                                   const records::ImportItem& item, records::ImportSource source,
                                   const audio::encoder::EncoderFactory& encoders) {
    TRY(check_importable(item.path));
    // A date that does not parse is treated like a missing one: no error, the file's own time is
    // used.
    const auto typed = parse_import_date(item.recordedAt);
    const base::LocalDateTime recorded_at = typed ? *typed : file_recorded_at(item.path);
    auto created = TRY(storage::create_recording_folder(root, project, recorded_at));
    if (auto filled = fill_recording_folder(created.path, item, source, recorded_at, encoders); !filled) {
        // Errors during the cleanup are ignored so that the caller gets the reason the import
        // failed.
        std::error_code ignored;
        fs::remove_all(created.path, ignored);
        if (created.project_was_absent) {
            // Only an empty folder goes: anything put into it meanwhile stays.
            fs::remove(created.path.parent_path(), ignored);
        }
        return base::fail(filled.error());
    }
    return created.path;
}

}  // namespace quorvale::library::import
