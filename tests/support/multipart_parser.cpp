/*
 * Splits a multipart/form-data body into its parts and gives up at the first departure from the
 * strict layout. The boundary can be taken from the content type first; the parser then eats the
 * body from the front, each step dropping what it has matched. Only views move over the caller's
 * text, while the returned parts hold their own copies.
 */
#include "support/multipart_parser.hpp"

namespace quorvale::testing {
namespace {

// Reads `"value"` after `prefix` at the front of `line`, advancing past it.
std::optional<std::string> quoted(std::string_view& line, std::string_view prefix) {
    // The size is tested before the index, because a line that ends with the prefix has no
    // character there.
    if (!line.starts_with(prefix) || line.size() <= prefix.size() || line[prefix.size()] != '"') {
        return std::nullopt;
    }
    const std::size_t end = line.find('"', prefix.size() + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    // For `; filename="a.txt"` the prefix has 11 characters and the closing quote is at 17, so 5
    // characters are taken from position 12.
    std::string value(line.substr(prefix.size() + 1, end - prefix.size() - 1));
    line.remove_prefix(end + 1);
    return value;
}

}  // namespace

std::optional<std::string> multipart_boundary_of(std::string_view content_type) {
    constexpr std::string_view prefix = "multipart/form-data; boundary=";
    if (!content_type.starts_with(prefix) || content_type.size() == prefix.size()) {
        return std::nullopt;
    }
    return std::string(content_type.substr(prefix.size()));
}

std::optional<std::vector<ParsedPart>> parse_multipart(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    const std::string closing = delimiter + "--\r\n";
    std::vector<ParsedPart> parts;
    while (true) {
        // The closing delimiter must be all that is left, so trailing bytes fail the next test. A
        // body of nothing else gives an empty list.
        if (body == closing) {
            return parts;
        }
        if (!body.starts_with(delimiter + "\r\n")) {
            return std::nullopt;
        }
        body.remove_prefix(delimiter.size() + 2);
        std::size_t line_end = body.find("\r\n");
        if (line_end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view disposition = body.substr(0, line_end);
        body.remove_prefix(line_end + 2);
        ParsedPart part;
        auto name = quoted(disposition, "Content-Disposition: form-data; name=");
        if (!name) {
            return std::nullopt;
        }
        part.name = std::move(*name);
        // Whatever follows the name must be exactly one file name; a further parameter rejects the
        // body.
        if (!disposition.empty()) {
            part.file_name = quoted(disposition, "; filename=");
            if (!part.file_name || !disposition.empty()) {
                return std::nullopt;
            }
        }
        if (body.starts_with("Content-Type: ")) {
            line_end = body.find("\r\n");
            if (line_end == std::string_view::npos) {
                return std::nullopt;
            }
            part.content_type = std::string(body.substr(14, line_end - 14));
            body.remove_prefix(line_end + 2);
        }
        if (!body.starts_with("\r\n")) {
            return std::nullopt;
        }
        body.remove_prefix(2);
        // The value may contain line breaks, as only one followed by the delimiter ends it. An
        // empty value is found at position 0.
        const std::size_t value_end = body.find("\r\n" + delimiter);
        if (value_end == std::string_view::npos) {
            return std::nullopt;
        }
        part.value = std::string(body.substr(0, value_end));
        // Drops just the CRLF, leaving the delimiter in front for the next round.
        body.remove_prefix(value_end + 2);
        parts.push_back(std::move(part));
    }
}

}  // namespace quorvale::testing
