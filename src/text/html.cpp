/*
 * Escapes in one pass over the input, so the "&" of an entity just written is not escaped again:
 * "<" gives "&lt;", not "&amp;lt;".
 */
#include "text/html.hpp"

namespace quorvale::text {

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace quorvale::text
