/*
 * Decides whether a name may be used for a project folder and compares such names ignoring case.
 * validate_project_name runs its rules in a fixed order and returns at the first one broken, so
 * the order decides which message the user sees. Later rules lean on earlier ones: characters are
 * decoded only once the UTF-8 is known to be valid.
 */
#include "storage/project_names.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <optional>

#include "text/case_mapping.hpp"
#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

using base::AppError;

constexpr std::string_view invisible_message =
    "Project name must not contain control or invisible characters";

base::Result<std::string> refuse(std::string message) {
    return base::fail(AppError::Kind::InvalidProjectName, std::move(message));
}

// The character as it is quoted in messages.
std::string quoted_character(char32_t character) {
    // A backslash is shown doubled and a null character as \0, in the style of an escaped literal;
    // other characters appear as they are.
    if (character == U'\\') {
        return R"('\\')";
    }
    if (character == 0) {
        return R"('\0')";
    }
    std::string text = "'";
    text::append_utf8(text, character);
    text.push_back('\'');
    return text;
}

// The message of the first character rule broken, if any.
std::optional<std::string> character_rule_message(std::string_view name) {
    for (std::size_t offset = 0; offset < name.size();) {
        // The call moves offset past the character it decodes, which is why the loop has no step
        // of its own.
        const char32_t character = text::next_code_point(name, offset);
        if (character == U'/' || character == U':' || character == U'\\' || character == 0) {
            return "Project name must not contain " + quoted_character(character);
        }
        // Covers the control characters below the space, DEL at 0x7F and the C1 controls up to
        // 0x9F.
        if (character < 0x20 || (character >= 0x7F && character <= 0x9F)) {
            return std::string(invisible_message);
        }
        // Format characters have no visible shape, such as the zero-width space U+200B, and would
        // let two names look the same. The zero-width joiner is one too, so emoji joined with it
        // are refused.
        if (u_charType(static_cast<UChar32>(character)) == U_FORMAT_CHAR) {
            return std::string(invisible_message);
        }
    }
    return std::nullopt;
}

}  // namespace

base::Result<std::string> validate_project_name(std::string_view name) {
    if (name.empty()) {
        return refuse("Project name is empty");
    }
    // Names reach here from the pages and from folder listings; neither may carry broken UTF-8.
    if (!text::is_valid_utf8(name)) {
        return refuse(std::string(invisible_message));
    }
    if (text::trim(name) != name) {
        return refuse("Project name must not start or end with whitespace");
    }
    // The limit counts UTF-8 bytes, not characters: 21 characters of three bytes each make 63 and
    // pass, 22 make 66 and do not.
    if (name.size() > max_project_name_bytes) {
        return refuse("Project name is longer than 64 bytes");
    }
    if (auto message = character_rule_message(name)) {
        return refuse(std::move(*message));
    }
    // Tested before the single dots, so "..a" gets this message and not the one about a leading
    // dot.
    if (name.find("..") != std::string_view::npos) {
        return refuse(R"(Project name must not contain "..")");
    }
    if (name.starts_with('.')) {
        return refuse("Project name must not start with a dot");
    }
    if (name.ends_with('.')) {
        return refuse("Project name must not end with a dot");
    }
    // Only the part before the first dot counts, so "con.txt" is refused for its stem "con".
    // Without a dot, find gives npos and the stem is the whole name.
    const std::string_view stem = name.substr(0, name.find('.'));
    if (is_reserved_device_name(stem)) {
        return refuse(fmt::format("\"{}\" is a reserved system name", stem));
    }
    if (text::to_lower(name) == "templates") {
        return refuse(R"("templates" is reserved)");
    }
    return std::string(name);
}

bool is_reserved_device_name(std::string_view stem) {
    const std::string upper = text::to_upper(stem);
    constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (const std::string_view reserved : plain) {
        if (upper == reserved) {
            return true;
        }
    }
    // Exactly one digit from 1 to 9 may follow, so "COM1" is reserved while "COM0" and "COM10" are
    // not.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

bool names_equal_ignore_case(std::string_view a, std::string_view b) {
    return text::to_lower(a) == text::to_lower(b);
}

}  // namespace quorvale::storage
