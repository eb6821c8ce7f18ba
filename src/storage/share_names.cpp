/*
 * Builds the two texts a shared recording is known by: a readable date and a file stem. Both cut
 * the folder name at fixed offsets, which is valid only after parse_recording_folder_name has
 * accepted it; other names are used as they stand. The stem also carries the project name, cleaned
 * by safe_file_name, and the kind word.
 */
#include "storage/share_names.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "storage/recording_folders.hpp"
#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

constexpr std::array<std::string_view, 12> month_abbreviations{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Used when nothing of the project name survives.
constexpr std::string_view fallback_stem_name = "Quorvale";

// A parsed folder name starts with 13 ASCII characters "YYYYMMDD-HHMM", so byte offsets are characters.
unsigned two_digits(std::string_view name, std::size_t offset) {
    unsigned value = 0;
    // For "20250305-0907", offset 4 reads "03" and gives 3. The caller must have parsed the name
    // first, since nothing here checks its length.
    std::from_chars(name.data() + offset, name.data() + offset + 2, value);
    return value;
}

// Characters that cannot stand in a file name on the platforms a shared file may travel to.
bool is_unsafe_in_file_name(char32_t c) {
    // The control characters: U+0000 to U+001F, then U+007F to U+009F.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    return c == U'"' || c == U'*' || c == U'/' || c == U':' || c == U'<' || c == U'>' || c == U'?' ||
           c == U'\\' || c == U'|';
}

std::string safe_file_name(std::string_view project) {
    std::string safe;
    safe.reserve(project.size());
    // The loop header has no step because next_code_point moves offset past the character it
    // reads.
    for (std::size_t offset = 0; offset < project.size();) {
        const std::size_t start = offset;
        if (is_unsafe_in_file_name(text::next_code_point(project, offset))) {
            safe.push_back('-');
        } else {
            // Copies the original bytes of the character, so multi-byte text is kept unchanged.
            safe.append(project.substr(start, offset - start));
        }
    }
    // Trimming runs after the replacement and dots go after the white space: "..." ends up empty
    // and takes the fallback name.
    std::string_view trimmed = text::trim(safe);
    while (trimmed.starts_with('.')) {
        trimmed.remove_prefix(1);
    }
    while (trimmed.ends_with('.')) {
        trimmed.remove_suffix(1);
    }
    return std::string(trimmed.empty() ? fallback_stem_name : trimmed);
}

std::string_view kind_word(std::optional<records::RecordingType> kind) {
    return kind ? json::enum_name(*kind) : "recording";
}

}  // namespace

std::string format_share_date(std::string_view folder) {
    if (!parse_recording_folder_name(folder)) {
        return std::string(folder);
    }
    const unsigned month = two_digits(folder, 4);
    const unsigned day = two_digits(folder, 6);
    // The month must be checked before it indexes the table, where month 0 would wrap to a huge
    // index.
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::string(folder);
    }
    return fmt::format("{} {} {} {}:{}", day, month_abbreviations[month - 1], folder.substr(0, 4),
                       folder.substr(9, 2), folder.substr(11, 2));
}

std::string share_file_stem(std::string_view project, std::string_view folder,
                            std::optional<records::RecordingType> kind) {
    std::string date = std::string(folder);
    if (parse_recording_folder_name(folder)) {
        // For "20250305-0907-2" the last piece is "-2", giving "2025-03-05-0907-2". Without a
        // suffix the name ends at offset 13 and substr(13) is empty, not an error.
        date = fmt::format("{}-{}-{}-{}{}", folder.substr(0, 4), folder.substr(4, 2), folder.substr(6, 2),
                           folder.substr(9, 4), folder.substr(13));
    }
    return fmt::format("{}-{}-{}", safe_file_name(project), date, kind_word(kind));
}

}  // namespace quorvale::storage
