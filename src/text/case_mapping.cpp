/*
 * Maps case by converting UTF-8 to an ICU string, mapping that in place and converting back, so
 * the result may differ in length; `ascii_lower` works on the bytes alone.
 */
#include "text/case_mapping.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quorvale::text {
namespace {

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
    icu::UnicodeString mapped = from_utf8(text);
    // The root locale keeps language rules out: "I" becomes "i", not the dotless letter of
    // Turkish.
    mapped.toLower(icu::Locale::getRoot());
    return to_utf8(mapped);
}

std::string to_upper(std::string_view text) {
    icu::UnicodeString mapped = from_utf8(text);
    mapped.toUpper(icu::Locale::getRoot());
    return to_utf8(mapped);
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // The bytes of multi-byte UTF-8 sequences lie outside A to Z and pass unchanged.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

}  // namespace quorvale::text
