/*
 * Turns Markdown into HTML by running the md4c parser and appending tags and text as its callbacks
 * arrive. The plain callback functions pass each event to one Renderer, which writes straight into
 * its output string and builds no tree. What an opening event decides about a link or an image is
 * kept on small stacks and in a counter, because the matching closing event has to act the same
 * way. Opening and closing events must therefore stay balanced in that state, even where nothing
 * is written.
 */
#include "library/share/markdown_html.hpp"

#include <md4c.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "storage/shot_names.hpp"
#include "storage/file_access.hpp"
#include "text/base64.hpp"
#include "text/case_mapping.hpp"
#include "text/html.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::share {
namespace {

// Raw HTML is not switched off in the parser: it arrives as ordinary events, and the renderer
// escapes its text.
constexpr unsigned parser_flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
constexpr std::string_view replacement_character = "\uFFFD";
constexpr std::size_t parser_padding = 64;

std::string_view view(const MD_CHAR* text, MD_SIZE size) { return {text, size}; }

// An entity reference as the parser reports it: "&name;", "&#123;" or "&#x1F;".
bool is_entity(std::string_view text) {
    // The shortest form is "&", one character and ";". Only the shape is tested, not whether the
    // name exists; what passes holds no quote or angle bracket, so it can be copied into text or
    // an attribute unchanged.
    if (text.size() < 3 || text.front() != '&' || text.back() != ';') {
        return false;
    }
    for (const char c : text.substr(1, text.size() - 2)) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// The characters a URL keeps as they stand in an attribute; the others are percent-encoded.
bool is_url_safe(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // "%" is in the list so that escapes already written are not escaped again: "a%20b" stays,
    // while "a b" becomes "a%20b". "&" is left out because append_url writes it as an entity, and
    // the quotes are left out so that they become "%22" and "%27".
    return std::string_view("-_.+!*(),%#@?=;:/$~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so a character outside ASCII becomes one escape for each UTF-8 byte: "é"
// gives "%C3%A9". The result fits inside a quoted attribute without further escaping.
void append_url(std::string& out, std::string_view text) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_url_safe(byte)) {
            out.push_back(c);
        } else if (c == '&') {
            out.append("&amp;");
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
}

// The attribute's text as written, entities and all.
std::string attribute_text(const MD_ATTRIBUTE& attribute) { return std::string(view(attribute.text, attribute.size)); }

// Walks the typed pieces md4c splits an attribute into. The offsets have one entry more than the
// types, and that last one equals the attribute's size: it ends the loop and also gives the last
// piece its end.
template <typename Append>
void for_each_substring(const MD_ATTRIBUTE& attribute, Append&& append) {
    for (unsigned index = 0; attribute.substr_offsets[index] < attribute.size; ++index) {
        const MD_OFFSET start = attribute.substr_offsets[index];
        const MD_OFFSET end = attribute.substr_offsets[index + 1];
        append(attribute.substr_types[index], view(attribute.text + start, end - start));
    }
}

void append_url_attribute(std::string& out, const MD_ATTRIBUTE& attribute) {
    for_each_substring(attribute, [&](MD_TEXTTYPE type, std::string_view part) {
        // An entity is copied whole, because the browser decodes it inside the attribute; through
        // append_url "&amp;" would turn into "&amp;amp;".
        if (type == MD_TEXT_ENTITY && is_entity(part)) {
            out.append(part);
        } else if (type == MD_TEXT_NULLCHAR) {
            append_url(out, replacement_character);
        } else {
            append_url(out, part);
        }
    });
}

void append_text_attribute(std::string& out, const MD_ATTRIBUTE& attribute) {
    for_each_substring(attribute, [&](MD_TEXTTYPE type, std::string_view part) {
        if (type == MD_TEXT_ENTITY && is_entity(part)) {
            out.append(part);
        } else if (type == MD_TEXT_NULLCHAR) {
            out.append(replacement_character);
        } else {
            out.append(text::escape_html(part));
        }
    });
}

// Links go only to web pages, mail addresses and places in the page itself.
bool is_allowed_link(const MD_ATTRIBUTE& href) {
    // The test sees the text as written, with entities undecoded, so "http&#58;//x" does not match
    // and loses its link. Trimming and lower-casing serve the test alone; the address itself is
    // written from the attribute. Relative addresses match no prefix and are dropped too.
    const std::string destination = text::ascii_lower(text::trim(attribute_text(href)));
    return !destination.empty() && (destination.starts_with("http://") || destination.starts_with("https://") ||
                                    destination.starts_with("mailto:") || destination.starts_with("#"));
}

// The leading space lets the result follow "<th" or "<td" directly; a column without alignment
// adds nothing.
const char* alignment(MD_ALIGN align) {
    switch (align) {
        case MD_ALIGN_LEFT:
            return " align=\"left\"";
        case MD_ALIGN_CENTER:
            return " align=\"center\"";
        case MD_ALIGN_RIGHT:
            return " align=\"right\"";
        default:
            return "";
    }
}

// Renders the parser's events to HTML, dropping and rewriting them on the way.
class Renderer {
public:
    explicit Renderer(const ImageMode& mode) : mode_(mode) {}

    // Moves the output out, so it is called once, after parsing has ended.
    std::string take() { return std::move(out_); }

    // `detail` points to the struct md4c pairs with the block type, so each cast below is valid
    // only under its own case.
    void enter_block(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
            // The result is a fragment, so the document has no tag of its own. An HTML block has
            // none either: its content comes through text() and is escaped there.
            case MD_BLOCK_DOC:
            case MD_BLOCK_HTML:
                break;
            case MD_BLOCK_QUOTE:
                out_.append("<blockquote>\n");
                break;
            case MD_BLOCK_UL:
                out_.append("<ul>\n");
                break;
            case MD_BLOCK_OL: {
                const unsigned start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
                // A list that begins at 1 needs no attribute; one that begins at "3." is written
                // as <ol start="3">.
                out_.append(start == 1 ? std::string("<ol>\n") : "<ol start=\"" + std::to_string(start) + "\">\n");
                break;
            }
            case MD_BLOCK_LI: {
                const auto* item = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
                if (item->is_task) {
                    out_.append("<li class=\"task-list-item\"><input type=\"checkbox\" "
                                "class=\"task-list-item-checkbox\" disabled");
                    // Either branch also ends the input tag left open above.
                    out_.append(item->task_mark == 'x' || item->task_mark == 'X' ? " checked>" : ">");
                } else {
                    out_.append("<li>");
                }
                break;
            }
            case MD_BLOCK_HR:
                out_.append("<hr>\n");
                break;
            case MD_BLOCK_H:
                out_.append("<h" + std::to_string(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level) + ">");
                break;
            case MD_BLOCK_CODE: {
                const auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
                out_.append("<pre><code");
                // Indented code and fences without a language have size 0 and get no class.
                if (code->lang.size > 0) {
                    out_.append(" class=\"language-");
                    out_.append(text::escape_html(attribute_text(code->lang)));
                    out_.append("\"");
                }
                out_.append(">");
                break;
            }
            case MD_BLOCK_P:
                out_.append("<p>");
                break;
            case MD_BLOCK_TABLE:
                out_.append("<table>\n");
                break;
            case MD_BLOCK_THEAD:
                out_.append("<thead>\n");
                break;
            case MD_BLOCK_TBODY:
                out_.append("<tbody>\n");
                break;
            case MD_BLOCK_TR:
                out_.append("<tr>\n");
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                // Heading and body cells share one detail struct in md4c, so one cast serves both.
                out_.append(type == MD_BLOCK_TH ? "<th" : "<td");
                out_.append(alignment(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align));
                out_.append(">");
                break;
        }
    }

    void leave_block(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
            // A rule is complete when it is entered, so leaving it writes nothing.
            case MD_BLOCK_DOC:
            case MD_BLOCK_HTML:
            case MD_BLOCK_HR:
                break;
            case MD_BLOCK_QUOTE:
                out_.append("</blockquote>\n");
                break;
            case MD_BLOCK_UL:
                out_.append("</ul>\n");
                break;
            case MD_BLOCK_OL:
                out_.append("</ol>\n");
                break;
            case MD_BLOCK_LI:
                out_.append("</li>\n");
                break;
            case MD_BLOCK_H:
                // The level is read from the closing event's own detail, so no stack of open
                // blocks is needed.
                out_.append("</h" + std::to_string(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level) + ">\n");
                break;
            case MD_BLOCK_CODE:
                out_.append("</code></pre>\n");
                break;
            case MD_BLOCK_P:
                out_.append("</p>\n");
                break;
            case MD_BLOCK_TABLE:
                out_.append("</table>\n");
                break;
            case MD_BLOCK_THEAD:
                out_.append("</thead>\n");
                break;
            case MD_BLOCK_TBODY:
                out_.append("</tbody>\n");
                break;
            case MD_BLOCK_TR:
                out_.append("</tr>\n");
                break;
            case MD_BLOCK_TH:
                out_.append("</th>\n");
                break;
            case MD_BLOCK_TD:
                out_.append("</td>\n");
                break;
        }
    }

    // A span meets one of three states. Inside a dropped image it is ignored; inside a kept image
    // its tags are held back, because the output then stands within an alt attribute; elsewhere
    // its tag is written. leave_span tests the same states in the same order.
    void enter_span(MD_SPANTYPE type, void* detail) {
        if (dropped_images_ > 0) {
            // Inside a dropped image everything up to its end goes, nested images included.
            dropped_images_ += type == MD_SPAN_IMG ? 1 : 0;
            return;
        }
        switch (type) {
            case MD_SPAN_A: {
                const auto* link = static_cast<MD_SPAN_A_DETAIL*>(detail);
                const bool kept = is_allowed_link(link->href);
                // Pushed for dropped links and for links inside an image as well, so that each
                // closing event finds the flag of its own link. Without it, the end of a dropped
                // link would write a "</a>" that has no opening tag.
                links_.push_back(kept);
                if (kept && image_titles_.empty()) {
                    out_.append("<a href=\"");
                    append_url_attribute(out_, link->href);
                    out_.append("\"");
                    if (link->title.size > 0) {
                        out_.append(" title=\"");
                        append_text_attribute(out_, link->title);
                        out_.append("\"");
                    }
                    out_.append(">");
                }
                break;
            }
            case MD_SPAN_IMG:
                enter_image(*static_cast<MD_SPAN_IMG_DETAIL*>(detail));
                break;
            default:
                if (image_titles_.empty()) {
                    out_.append(span_tag(type, false));
                }
                break;
        }
    }

    void leave_span(MD_SPANTYPE type) {
        if (dropped_images_ > 0) {
            // Counts down only at the end of an image. A dropped image holding another goes 1, 2,
            // 1, 0, and output resumes after the outer one ends.
            dropped_images_ -= type == MD_SPAN_IMG ? 1 : 0;
            return;
        }
        switch (type) {
            case MD_SPAN_A: {
                const bool kept = links_.empty() || links_.back();
                // back() and pop_back() need an element, so the stack is tested before each.
                if (!links_.empty()) {
                    links_.pop_back();
                }
                if (kept && image_titles_.empty()) {
                    out_.append("</a>");
                }
                break;
            }
            case MD_SPAN_IMG: {
                // The parser can end an image twice when its address holds another image's markup.
                if (image_titles_.empty()) {
                    break;
                }
                std::string title = std::move(image_titles_.back());
                image_titles_.pop_back();
                // Only the end of the outermost image finishes the tag: the quote closes the alt
                // text, then come the title, which brings its own leading space, and ">". The
                // titles of nested images are discarded.
                if (image_titles_.empty()) {
                    out_.append("\"").append(title).append(">");
                }
                break;
            }
            default:
                if (image_titles_.empty()) {
                    out_.append(span_tag(type, true));
                }
                break;
        }
    }

    // The parameter shares its name with the namespace. Before "::" only namespaces and types are
    // looked up, so `text::escape_html` still means the namespace's function.
    void text(MD_TEXTTYPE type, std::string_view text) {
        if (dropped_images_ > 0) {
            return;
        }
        const bool in_image = !image_titles_.empty();
        switch (type) {
            case MD_TEXT_NULLCHAR:
                out_.append(replacement_character);
                break;
            case MD_TEXT_BR:
                // No tag can stand inside an alt attribute, so a break there becomes a space.
                out_.append(in_image ? " " : "<br>\n");
                break;
            case MD_TEXT_SOFTBR:
                out_.append(in_image ? " " : "\n");
                break;
            case MD_TEXT_ENTITY:
                // A well-formed reference such as "&copy;" passes through for the browser to
                // decode; anything else has its "&" escaped.
                out_.append(is_entity(text) ? std::string(text) : text::escape_html(text));
                break;
            default:
                // Raw HTML, like every other text, is escaped, so that it shows as written.
                out_.append(text::escape_html(text));
                break;
        }
    }

private:
    static std::string_view span_tag(MD_SPANTYPE type, bool closing) {
        switch (type) {
            case MD_SPAN_EM:
                return closing ? "</em>" : "<em>";
            case MD_SPAN_STRONG:
                return closing ? "</strong>" : "<strong>";
            case MD_SPAN_CODE:
                return closing ? "</code>" : "<code>";
            case MD_SPAN_DEL:
                return closing ? "</del>" : "<del>";
            default:
                // A span type without a tag here gives an empty view: its text stays and no markup
                // is added.
                return {};
        }
    }

    // The image's source when it may be shown, else none.
    std::optional<std::string> image_source(const MD_ATTRIBUTE& src) const {
        // The address is compared whole and undecoded. It must have the form of a screenshot name
        // before the mode is asked, and the mode must then list that very name.
        const std::string name = attribute_text(src);
        if (!storage::is_shot_file_name(name)) {
            return std::nullopt;
        }
        if (const auto* images = std::get_if<InlineImages>(&mode_)) {
            const auto found = images->paths.find(name);
            if (found == images->paths.end()) {
                return std::nullopt;
            }
            // Read while rendering, once for each use, so a screenshot shown twice is embedded
            // twice. A file that cannot be read drops its image and the rest of the page goes on.
            auto bytes = storage::read_file_capped(found->second, UINT64_MAX);
            if (!bytes) {
                return std::nullopt;
            }
            return "data:image/png;base64," + text::base64_encode(*bytes);
        }
        if (const auto* images = std::get_if<LinkedImages>(&mode_)) {
            if (!images->names.contains(name)) {
                return std::nullopt;
            }
            return name;
        }
        // Reached when the mode leaves every image out.
        return std::nullopt;
    }

    void enter_image(const MD_SPAN_IMG_DETAIL& image) {
        const auto source = image_source(image.src);
        if (!source) {
            // The image counts itself, so its own end brings the counter back to 0. Until then its
            // alt text and the spans in it are skipped.
            dropped_images_ = 1;
            return;
        }
        // Built now but written by leave_span: the alt text arrives in later events and has to be
        // finished first.
        std::string title;
        if (image.title.size > 0) {
            title.append(" title=\"");
            append_text_attribute(title, image.title);
            title.append("\"");
        }
        // An image inside the alt text of another writes no tag, and its text joins the outer alt
        // text. It is still pushed below, so that the two ends are told apart.
        if (image_titles_.empty()) {
            out_.append("<img src=\"");
            // A data URI comes through unchanged, since ":", ";", "," and every base64 character
            // are among those append_url keeps.
            append_url(out_, *source);
            // The alt attribute is left open here: the following text events fill it and
            // leave_span closes it.
            out_.append("\" alt=\"");
        }
        image_titles_.push_back(std::move(title));
    }

    // Held by reference, so the caller's mode has to outlive the renderer.
    const ImageMode& mode_;
    std::string out_;
    std::vector<bool> links_;  // one flag per open link: kept or dropped
    // One entry per open image that is kept (the outermost one writes the tag), holding its title attribute.
    std::vector<std::string> image_titles_;
    int dropped_images_ = 0;  // open images inside a dropped one, itself included
};

// A result other than 0 makes md4c stop parsing, so these callbacks all return 0.
int on_enter_block(MD_BLOCKTYPE type, void* detail, void* renderer) {
    static_cast<Renderer*>(renderer)->enter_block(type, detail);
    return 0;
}
int on_leave_block(MD_BLOCKTYPE type, void* detail, void* renderer) {
    static_cast<Renderer*>(renderer)->leave_block(type, detail);
    return 0;
}
int on_enter_span(MD_SPANTYPE type, void* detail, void* renderer) {
    static_cast<Renderer*>(renderer)->enter_span(type, detail);
    return 0;
}
// The detail is not needed: whether a link was kept is read from the renderer's own stack.
int on_leave_span(MD_SPANTYPE type, void*, void* renderer) {
    static_cast<Renderer*>(renderer)->leave_span(type);
    return 0;
}
int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* renderer) {
    static_cast<Renderer*>(renderer)->text(type, view(text, size));
    return 0;
}

}  // namespace

std::string markdown_to_html(std::string_view markdown, const ImageMode& mode) {
    // Zeroed as a whole, since md4c expects version 0 of its interface and takes null for the
    // callbacks that are not set.
    MD_PARSER parser{};
    parser.flags = parser_flags;
    parser.enter_block = on_enter_block;
    parser.leave_block = on_leave_block;
    parser.enter_span = on_enter_span;
    parser.leave_span = on_leave_span;
    parser.text = on_text;
    Renderer renderer(mode);
    // The parser takes sizes as 32-bit values; documents are capped far below that.
    const auto size = static_cast<MD_SIZE>(std::min<std::size_t>(markdown.size(), UINT32_MAX));
    // The parser as Debian 12 ships it can read a little past the end of its input on some damaged
    // documents; zero bytes after the end keep those reads inside the buffer and harmless.
    std::string padded(markdown.substr(0, size));
    padded.append(parser_padding, '\0');
    // The size passed leaves out the padding, so the added zero bytes are not parsed as content.
    if (md_parse(padded.data(), size, &parser, &renderer) != 0) {
        // Only running out of memory stops the parser; the text is still shown, as text.
        return "<pre>" + text::escape_html(markdown) + "</pre>\n";
    }
    return renderer.take();
}

}  // namespace quorvale::library::share
