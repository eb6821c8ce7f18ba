#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/enums.hpp"

namespace quorvale::storage {

// The date a recording is presented under, from its folder name: 20250305-0907 (and 20250305-0907-2) give
// "5 Mar 2025 09:07". A name that is not a recording folder name, or whose month or day is out of range,
// comes back as it stands.
std::string format_share_date(std::string_view folder);

// The file name, without extension, that a shared recording is saved under: the project name made safe for
// a file name, the folder's date as 2025-03-05-0907 (with its "-n" suffix), and the kind word, e.g.
// "Team- weekly-2025-03-05-0907-meeting".
std::string share_file_stem(std::string_view project, std::string_view folder,
                            std::optional<records::RecordingType> kind);

}  // namespace quorvale::storage
