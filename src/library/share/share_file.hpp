#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <zip.h>

#include "base/error.hpp"
#include "base/local_time.hpp"
#include "records/enums.hpp"
#include "library/share/shared_document.hpp"

namespace quorvale::library::share {

// An entry's modification time in the archive's MS-DOS form.
struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    friend bool operator==(const DosTime&, const DosTime&) = default;
};

// The local date and time with the year held to 1980–2107; 1 January 1980 00:00:00 when the fields are not
// a date and time of day.
DosTime zip_entry_time(const base::CalendarFields& local);

// Writes the share package to `destination`: one self-contained page ("html"), or a ZIP archive ("zip")
// whose entries lie in the folder `stem`: the documents as Markdown, the page, the screenshots and the
// audio. The file is written as `destination` + ".part", flushed to disk and renamed over the destination;
// on failure the ".part" file is removed and the destination is left as it was. Answers the file's size.
base::Result<std::uint64_t> write_share_file(const SharedDocument& document, records::ShareFormat format,
                                            std::string_view stem, const std::filesystem::path& destination);
// The same with the entries dated at `now`.
base::Result<std::uint64_t> write_share_file(const SharedDocument& document, records::ShareFormat format,
                                            std::string_view stem, const std::filesystem::path& destination,
                                            base::LocalDateTime now);

// "Could not write the zip: …" with the ZIP writer's own text.
base::AppError zip_error_to_app_error(zip_error_t* error);

}  // namespace quorvale::library::share
