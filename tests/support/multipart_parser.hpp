#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::testing {

// One part of a multipart/form-data body as a server reads it.
struct ParsedPart {
    std::string name;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
    std::string value;

    friend bool operator==(const ParsedPart&, const ParsedPart&) = default;
};

// The boundary of a "multipart/form-data; boundary=..." content type; nothing for any other.
std::optional<std::string> multipart_boundary_of(std::string_view content_type);

// Strictly parses a body: each part "--boundary CRLF", a Content-Disposition line, an optional Content-Type
// line, an empty line, the value, CRLF; then "--boundary--" CRLF and nothing after. Nothing when the body
// breaks any of this.
std::optional<std::vector<ParsedPart>> parse_multipart(std::string_view body, std::string_view boundary);

}  // namespace quorvale::testing
