/*
 * Builds mailto links and the text that goes into them. A body is given its mail line breaks
 * first, then measured as it would look percent-encoded, cut if that is too long, and encoded
 * last, so a cut cannot split a "%XX" escape. Counting and encoding share one test of the bytes
 * that stay as they are, so the length measured is the length written.
 */
#include "library/share/mail_link.hpp"

#include <fmt/format.h>

#include "library/share/share_markdown.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::share {
namespace {

// Counts the encoded body alone; the subject and the "mailto:" part come on top.
constexpr std::size_t max_encoded_body = 1600;
constexpr std::string_view ellipsis = "\u2026";

bool is_kept(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

std::size_t encoded_length(std::string_view text) {
    std::size_t length = 0;
    for (const char byte : text) {
        length += is_kept(static_cast<unsigned char>(byte)) ? 1 : 3;
    }
    return length;
}

// Trimmed, with every line break as CR LF; a lone CR stays as it is.
std::string mail_line_breaks(std::string_view body) {
    body = text::trim(body);
    std::string out;
    out.reserve(body.size() + body.size() / 16);
    for (std::size_t index = 0; index < body.size(); ++index) {
        // The LF that follows writes both characters, so the CR of a pair is skipped; kept, it
        // would give CR CR LF.
        if (body[index] == '\r' && index + 1 < body.size() && body[index + 1] == '\n') {
            continue;
        }
        if (body[index] == '\n') {
            out.append("\r\n");
        } else {
            out.push_back(body[index]);
        }
    }
    return out;
}

// The longest run of whole pieces (each ending after a space or a line feed) whose encoding with "…"
// stays within the limit, trimmed at its end, followed by "…".
std::string cut_body(std::string_view body) {
    // "…" is three UTF-8 bytes, none of them kept, so it costs 9 and leaves 1591 for the text.
    const std::size_t budget = max_encoded_body - encoded_length(ellipsis);
    std::size_t taken = 0;
    std::size_t encoded = 0;
    while (taken < body.size()) {
        std::size_t end = body.find_first_of(" \n", taken);
        end = end == std::string_view::npos ? body.size() : end + 1;
        const std::size_t piece = encoded_length(body.substr(taken, end - taken));
        // Cuts fall only after an ASCII space or line feed, so no UTF-8 character is split. If the
        // first piece alone is over the budget, the result is just "…".
        if (encoded + piece > budget) {
            break;
        }
        encoded += piece;
        taken = end;
    }
    return std::string(text::trim_end(body.substr(0, taken))) + std::string(ellipsis);
}

}  // namespace

std::string percent_encode(std::string_view text) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_kept(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

std::string build_mailto_url(std::string_view subject, std::string_view body) {
    std::string text = mail_line_breaks(body);
    // Measured after the line breaks are rewritten, since each one costs six characters
    // ("%0D%0A").
    if (encoded_length(text) > max_encoded_body) {
        text = cut_body(text);
    }
    return fmt::format("mailto:?subject={}&body={}", percent_encode(subject), percent_encode(text));
}

std::string mail_body_text(std::string_view meta, const std::optional<std::string>& document) {
    if (!document) {
        return std::string(meta);
    }
    const std::string without_shots = share_markdown(*document, [](std::string_view) { return false; });
    return fmt::format("{}\n\n{}", meta, text::trim(without_shots));
}

}  // namespace quorvale::library::share
